// The program's version, as the page shows it (the "version" call), and
// the name it gives itself in requests to the service.
#ifndef VANTOR_SHELL_VERSION_H_
#define VANTOR_SHELL_VERSION_H_

namespace vantor::shell {

inline constexpr char kVersion[] = "0.3.1-beta";

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_VERSION_H_
