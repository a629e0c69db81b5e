// Every change of the Windows clipboard as a clipboard history sees it: told
// of each update (a clipboard format listener), it opens the clipboard at
// once and looks at what it holds and whether it is marked as kept out of
// the history. Windows only; header only, as the Win32 test helpers are.
#ifndef VANTOR_TESTS_SUPPORT_CLIPBOARD_WATCH_WIN_H_
#define VANTOR_TESTS_SUPPORT_CLIPBOARD_WATCH_WIN_H_

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "support/clipboard_seen.h"

namespace vantor::testing {

class ClipboardWatch {
 public:
  // Watching once it is made.
  ClipboardWatch() {
    std::atomic<bool> ready = false;
    thread_ = std::thread([this, &ready] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VantorClipboardWatch";
      RegisterClassExW(&wc);
      window_ = CreateWindowExW(0, L"VantorClipboardWatch", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, wc.hInstance, nullptr);
      ok_ = window_ != nullptr && AddClipboardFormatListener(window_);
      thread_id_ = GetCurrentThreadId();
      ready = true;
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_CLIPBOARDUPDATE) Look();
        DispatchMessageW(&m);
      }
      if (window_ != nullptr) {
        RemoveClipboardFormatListener(window_);
        DestroyWindow(window_);
      }
    });
    while (!ready) std::this_thread::yield();
  }
  ~ClipboardWatch() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  ClipboardWatch(const ClipboardWatch&) = delete;
  ClipboardWatch& operator=(const ClipboardWatch&) = delete;

  bool Ok() const { return ok_; }
  std::vector<ClipboardSeen> Seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Look() {
    ClipboardSeen seen;
    bool open = false;
    for (int i = 0; i < 50 && !open; ++i) {
      open = OpenClipboard(window_) != 0;
      if (!open) Sleep(2);
    }
    if (!open) return;
    seen.owned = CountClipboardFormats() > 0;
    seen.marked =
        IsClipboardFormatAvailable(
            RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")) ||
        IsClipboardFormatAvailable(RegisterClipboardFormatW(L"CanIncludeInClipboardHistory"));
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      if (auto* p = static_cast<const char16_t*>(GlobalLock(h))) {
        seen.has_text = true;
        seen.text = Utf16ToUtf8(p);
        GlobalUnlock(h);
      }
    }
    CloseClipboard();
    std::lock_guard lock(mu_);
    seen_.push_back(std::move(seen));
  }

  HWND window_ = nullptr;
  bool ok_ = false;
  DWORD thread_id_ = 0;
  mutable std::mutex mu_;
  std::vector<ClipboardSeen> seen_;  // guarded by mu_
  std::thread thread_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CLIPBOARD_WATCH_WIN_H_
