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

#include "base/image.h"
#include "base/json.h"
#include "support/temp_dir.h"

namespace vantor::testing {

// A running substitute client, stopped when the object goes.
class FakeClient {
 public:
  enum Pixels { kNoPixels, kDumpPixels };

  // `name`: the copy to run ("client", "rubinot_gl"...); its record goes
  // into `dir`. With kDumpPixels it also writes what it draws after every
  // paint (slow: only for capture tests).
  FakeClient(const TempDir& dir, std::string name, std::vector<std::string> args,
             Pixels pixels = kNoPixels);
  ~FakeClient();
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  // The record as last written; null before the first one.
  Json Record() const;
  // Waits until the record satisfies `ok` (at most 5 s) and returns it.
  Json WaitFor(const std::function<bool(const Json&)>& ok) const;
  pid_t Pid() const { return pid_; }
  // The pixels the client last drew into its window's client area; an empty
  // image before its first paint or without kDumpPixels.
  Image Drawn() const;

 private:
  std::filesystem::path record_, dump_;
  pid_t pid_ = -1;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_FAKE_CLIENT_H_
