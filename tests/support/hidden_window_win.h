// A real, never shown Win32 window standing in for the main window where
// only its native handle is used (the tray, the desktop). Windows tests only;
// Wine makes windows only with a display.
#ifndef VANTOR_TESTS_SUPPORT_HIDDEN_WINDOW_WIN_H_
#define VANTOR_TESTS_SUPPORT_HIDDEN_WINDOW_WIN_H_

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/webview.h"

namespace vantor::testing {

inline HWND NewHiddenWindow() {
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantorHiddenTestWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"VantorHiddenTestWindow", L"Vantor App", WS_OVERLAPPEDWINDOW, 0, 0,
                         440, 700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class HiddenWindow final : public shell::MainWindow {
 public:
  HiddenWindow() : hwnd_(NewHiddenWindow()) {}
  ~HiddenWindow() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  void Dispatch(std::function<void()> fn) override { fn(); }
  void Evaluate(const std::string&) override {}
  Result<void> Bind(const std::string&, std::function<void(std::string_view)>) override {
    return Ok();
  }
  Result<void> SetPage(shell::ServedPage) override { return Ok(); }
  Result<void> Run() override { return Ok(); }
  void Terminate() override {}
  void Destroy() override {}
  void SetSize(int, int) override {}
  void* NativeWindow() override { return hwnd_; }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_HIDDEN_WINDOW_WIN_H_
