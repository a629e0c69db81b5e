// The Windows build of the substitute game client, started for one test and
// ended with it, and its JSON record and drawn pixels read back (Windows only).
#ifndef VANTOR_TESTS_SUPPORT_FAKECLIENT_WIN_H_
#define VANTOR_TESTS_SUPPORT_FAKECLIENT_WIN_H_

#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/image.h"
#include "base/json.h"
#include "base/utf.h"
#include "support/drawn.h"
#include "support/temp_dir.h"

namespace vantor::testing {

class FakeClient {
 public:
  enum Pixels { kNoPixels, kDumpPixels };

  // `name`: the image name it runs under (client, rubinot_gl, ...), from the
  // folder the build copies them to (FAKECLIENTS). With kDumpPixels it writes
  // what it draws after every paint (slow: only for capture tests).
  FakeClient(const TempDir& dir, const std::string& name, std::vector<std::string> args,
             Pixels pixels = kNoPixels)
      : FakeClient(dir, name, std::string(FAKECLIENTS) + "/" + name + ".exe", std::move(args),
                   pixels) {}
  // Another program that records to --record FILE the same way (a client of
  // its own), from `exe`.
  FakeClient(const TempDir& dir, const std::string& name, const std::string& exe,
             std::vector<std::string> args, Pixels pixels = kNoPixels)
      : record_((dir / (name + ".json")).string()), dump_((dir / (name + ".px")).string()) {
    // A record left by an earlier client of the same name would answer
    // WaitFor before this one has drawn anything.
    DeleteFileW(reinterpret_cast<const wchar_t*>(Utf8ToUtf16(record_).c_str()));
    std::string cmd = "\"" + exe + "\" --record \"" + record_ + "\"";
    if (pixels == kDumpPixels) cmd += " --dump \"" + dump_ + "\"";
    for (const std::string& a : args) cmd += " \"" + a + "\"";
    std::u16string wide = Utf8ToUtf16(cmd);
    std::wstring line(wide.begin(), wide.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi_)) {
      CloseHandle(pi_.hThread);
      pi_.hThread = nullptr;
    } else {
      pi_ = {};
    }
  }
  ~FakeClient() {
    if (pi_.hProcess != nullptr) {
      TerminateProcess(pi_.hProcess, 0);
      WaitForSingleObject(pi_.hProcess, 5000);
      CloseHandle(pi_.hProcess);
    }
  }
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  bool started() const { return pi_.hProcess != nullptr; }

  Json Record() const {
    auto j = ParseJson(ReadAll(record_));
    return j ? *j : Json();
  }

  // Waits until the record satisfies `ok` (at most 5 s).
  Json WaitFor(const std::function<bool(const Json&)>& ok) const {
    Json r;
    for (int i = 0; i < 250; ++i) {
      r = Record();
      if (!r.is_null() && ok(r)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r;
  }

  // The pixels the client last drew into its window's client area; an empty
  // image before its first paint.
  Image Drawn() const { return ReadDrawn(dump_); }

 private:
  static std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::string record_, dump_;
  PROCESS_INFORMATION pi_{};
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_FAKECLIENT_WIN_H_
