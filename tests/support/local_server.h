// Starts one of our local test servers (the stand-in service, the file host)
// and waits until it says where it listens.
#ifndef VANTOR_TESTS_SUPPORT_LOCAL_SERVER_H_
#define VANTOR_TESTS_SUPPORT_LOCAL_SERVER_H_

#include <string>
#include <vector>

namespace vantor::testing {

struct LocalServer {
  int pid = -1;
  std::string origin;   // https://127.0.0.1:PORT
  std::string ca_file;  // the test CA that signed its certificate
};

// Runs `args` (args[0] is the program's path) with its output discarded and
// waits up to 15 s for `ready_file` to hold {"origin", "ca_file"}; throws,
// naming `what`, when it does not appear.
LocalServer StartLocalServer(std::vector<std::string> args, const std::string& ready_file,
                             const std::string& what);

// Ends a server that StartLocalServer started and reaps it.
void StopLocalServer(int pid);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_LOCAL_SERVER_H_
