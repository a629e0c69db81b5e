// Starts the substitute game client (tools/fakeclient) under one of the
// profiles' process names for a test, and reads the JSON record of what it
// received.
#ifndef VANTOR_TESTS_SUPPORT_FAKE_CLIENT_H_
#define VANTOR_TESTS_SUPPORT_FAKE_CLIENT_H_

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/temp_dir.h"

namespace vantor::testing {

// A running substitute client, stopped when the object goes.
class FakeClient {
 public:
  // `name`: the copy to run ("client", "rubinot_gl"...); its record goes
  // into `dir`.
  FakeClient(const TempDir& dir, std::string name, std::vector<std::string> args);
  ~FakeClient();
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  // The record as last written; null before the first one.
  Json Record() const;
  // Waits until the record satisfies `ok` (at most 5 s) and returns it.
  Json WaitFor(const std::function<bool(const Json&)>& ok) const;
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path record_;
  pid_t pid_ = -1;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_FAKE_CLIENT_H_
