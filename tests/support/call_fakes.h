// What the call tables are given around the calls under test, where a test
// looks at neither: the release channel of a build that never updates
// itself, and a main window that stays as it is.
#ifndef VANTOR_TESTS_SUPPORT_CALL_FAKES_H_
#define VANTOR_TESTS_SUPPORT_CALL_FAKES_H_

#include <memory>

#include "http/http.h"
#include "shell/window_control.h"
#include "update/update.h"

namespace vantor::testing {

// No manifest to ask: every check answers no offer and asks nothing, every
// apply finds nothing offered.
inline std::shared_ptr<update::Channel> NoUpdates() {
  return std::make_shared<update::Channel>(
      update::ReleaseSource("", {}, http::NewHttpClient({})),
      update::ChannelOptions{.version = "1.0.0", .executable = "vantor-app"});
}

// A build that may update, whose release host does not answer (nothing
// listens on the port): every check fails at once with the transport's
// error, as when the PC is offline.
inline std::shared_ptr<update::Channel> UnreachableUpdates() {
  return std::make_shared<update::Channel>(
      update::ReleaseSource("https://127.0.0.1:9/latest.json", {}, http::NewHttpClient({})),
      update::ChannelOptions{.version = "1.0.0", .executable = "vantor-app"});
}

// Hides, shows, pins and resizes nothing.
class StillWindow final : public shell::WindowControl {
 public:
  void Hide() override {}
  void Show() override {}
  Result<void> SetOnTop(bool) override { return Ok(); }
  bool OnTop() override { return false; }
  void SetSize(int, int) override {}
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CALL_FAKES_H_
