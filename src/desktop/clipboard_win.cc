// The text clipboard on Win32. What we write there is marked as kept out of
// clipboard history, clipboard monitors and cloud sync, as password managers
// mark theirs.
#include <windows.h>

#include <cstring>
#include <thread>

#include "base/secret.h"
#include "base/utf.h"
#include "desktop/system_win.h"
#include "desktop/user32_win.h"

namespace vantor::desktop::win32 {
namespace {

constexpr int kClipboardTries = 10;
constexpr std::chrono::milliseconds kClipboardPause{20};

// The formats that keep a clipboard write of ours out of clipboard history,
// clipboard monitors and cloud sync, as password managers mark theirs.
struct PrivateFormats {
  UINT exclude = 0;  // any content: monitors leave it alone
  UINT history = 0;  // a DWORD: 0, not in the history
  UINT cloud = 0;    // a DWORD: 0, not uploaded
};
const PrivateFormats& Formats() {
  static const PrivateFormats f = [] {
    PrivateFormats out;
    out.exclude = Sys().RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    out.history = Sys().RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
    out.cloud = Sys().RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
    return out;
  }();
  return f;
}

// Puts a DWORD on the open clipboard in `format`.
bool SetDword(UINT format, DWORD value) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof value);
  if (memory == nullptr) return false;
  if (void* dst = GlobalLock(memory)) {
    std::memcpy(dst, &value, sizeof value);
    GlobalUnlock(memory);
    if (Sys().SetClipboardData(format, memory) != nullptr) return true;
  }
  GlobalFree(memory);
  return false;
}

// The clipboard, open until the end of the scope; another program may hold it
// for a moment, so it is tried a few times.
class ClipboardScope {
 public:
  explicit ClipboardScope(HWND owner) {
    for (int i = 0; i < kClipboardTries && !open_; ++i) {
      open_ = Sys().OpenClipboard(owner) != 0;
      if (!open_) std::this_thread::sleep_for(kClipboardPause);
    }
  }
  ~ClipboardScope() {
    if (open_) Sys().CloseClipboard();
  }
  bool Open() const { return open_; }

 private:
  bool open_ = false;
};

// Our marks on the open clipboard, after EmptyClipboard: kept out of the
// history, the monitors and the cloud. Without them the clipboard is
// emptied again (unmarked, the content would land in the history).
bool MarkOpenClipboard() {
  const PrivateFormats& f = Formats();
  if (f.exclude == 0 || f.history == 0 || f.cloud == 0 || !SetDword(f.exclude, 0) ||
      !SetDword(f.history, 0) || !SetDword(f.cloud, 0)) {
    Sys().EmptyClipboard();
    return false;
  }
  return true;
}

// How often a wait for the client's copy looks at the clipboard.
constexpr std::chrono::milliseconds kCopyPoll{4};

// A hidden message-only window for the length of a clipboard write: the
// system documents that data set while the clipboard has no owner window is
// refused.
class OwnerWindow {
 public:
  OwnerWindow()
      : h_(Sys().CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() {
    if (h_ != nullptr) Sys().DestroyWindow(h_);
  }
  HWND Get() const { return h_; }

 private:
  HWND h_;
};

// The open clipboard's text; empty when it holds none.
Result<std::string> OpenText() {
  HANDLE data = Sys().GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::string();
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) return Errorf("clipboard lock failed");
  // Bounded by the block's size: the holder need not have ended it with a
  // zero.
  size_t max = GlobalSize(data) / sizeof(wchar_t);
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  std::string out = Narrow(text, n);
  GlobalUnlock(data);
  return out;
}

}  // namespace

Result<std::string> ReadClipboard() {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  ClipboardScope clipboard(nullptr);
  if (!clipboard.Open()) return Errorf("clipboard busy");
  return OpenText();
}

Result<void> WriteClipboard(std::string_view text) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  if (text.find('\0') != std::string_view::npos) {
    return Errorf("clipboard text holds a zero character");
  }
  OwnerWindow owner;
  ClipboardScope clipboard(owner.Get());
  if (!clipboard.Open()) return Errorf("clipboard busy");
  p.EmptyClipboard();
  if (text.empty()) return Ok();
  std::u16string wide = Utf8ToUtf16(text);
  struct Wipe {
    std::u16string& s;
    ~Wipe() { SecureWipe(s.data(), s.size() * sizeof(char16_t)); }
  } wipe{wide};
  size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return Errorf("clipboard alloc failed");
  void* dst = GlobalLock(memory);
  if (dst == nullptr) {
    GlobalFree(memory);
    return Errorf("clipboard lock failed");
  }
  std::memcpy(dst, wide.c_str(), bytes);
  GlobalUnlock(memory);
  if (p.SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    GlobalFree(memory);  // still ours: the clipboard did not take it
    return Errorf("clipboard write failed");
  }
  // Kept out of the history, the monitors and the cloud: it may be the
  // user's secret we are putting back, or a field's text.
  if (!MarkOpenClipboard()) return Errorf("clipboard write failed");
  return Ok();
}

Result<void> BlankClipboard() {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  OwnerWindow owner;
  ClipboardScope clipboard(owner.Get());
  if (!clipboard.Open()) return Errorf("clipboard busy");
  p.EmptyClipboard();
  if (!MarkOpenClipboard()) return Errorf("clipboard write failed");
  return Ok();
}

Result<std::string> TakeClipboard(const Context& ctx, std::chrono::milliseconds within) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  // Our blank content has no text: text there is the client's copy. Looking
  // needs no opening, so the client is never kept from putting it there.
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!p.IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    if (auto err = ctx.Err()) return *err;
    if (std::chrono::steady_clock::now() >= deadline) return std::string();
    std::this_thread::sleep_for(kCopyPoll);
  }
  // Read and replaced in one opening: nobody else gets the clipboard in
  // between.
  OwnerWindow owner;
  ClipboardScope clipboard(owner.Get());
  if (!clipboard.Open()) return Errorf("clipboard busy");
  Result<std::string> text = OpenText();
  p.EmptyClipboard();
  if (!MarkOpenClipboard()) {
    if (text) WipeString(*text);
    return Errorf("clipboard write failed");
  }
  return text;
}

bool ClipboardSecret() {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return false;
  const PrivateFormats& f = Formats();
  ClipboardScope clipboard(nullptr);
  // Unreadable: unknown, and treated as the user's secret rather than put
  // back unmarked.
  if (!clipboard.Open()) return true;
  if (f.exclude != 0 && p.IsClipboardFormatAvailable(f.exclude)) return true;
  if (f.history == 0 || !p.IsClipboardFormatAvailable(f.history)) return false;
  HANDLE data = p.GetClipboardData(f.history);
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return false;
  DWORD value = 1;
  if (const void* src = GlobalLock(data)) {
    std::memcpy(&value, src, sizeof value);
    GlobalUnlock(data);
  }
  return value == 0;
}

}  // namespace vantor::desktop::win32
