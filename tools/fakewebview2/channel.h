// The substitute runtime's line to the test that drives it: one TCP
// connection on loopback to the address in FAKE_WEBVIEW2_CONTROL
// ("127.0.0.1:PORT"), JSON text one object a line both ways. Out go the
// records of every call the program makes and every event raised; in come
// the test's settings for this run (the first line) and its commands, which
// are handed to the UI thread. Without the variable the runtime runs with
// its defaults and records nothing.
#ifndef VANTOR_TOOLS_FAKEWEBVIEW2_CHANNEL_H_
#define VANTOR_TOOLS_FAKEWEBVIEW2_CHANNEL_H_

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace fakewebview2 {

using Json = nlohmann::ordered_json;

// Connects (once per process) and reads the settings line; later calls
// answer the same settings. `command` is called on the reader thread for
// every later line.
Json Connect(std::function<void(Json)> command);

// Sends one record; dropped when there is no connection. Any thread.
void Record(const Json& record);

}  // namespace fakewebview2

#endif  // VANTOR_TOOLS_FAKEWEBVIEW2_CHANNEL_H_
