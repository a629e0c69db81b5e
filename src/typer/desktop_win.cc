// The desktop on Win32: windows found by enumeration and their process's
// image name, focus through thread input attachment, input through
// SendInput, the text clipboard. The user32, advapi32 and shcore procedures
// are bound by name from the Windows system folder on first use, never from
// the program's folder where a planted DLL of the same name could sit
// (kernel32 is one of the system's known DLLs, always taken from there).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>

#include "base/secret.h"
#include "base/utf.h"
#include "base/win_error.h"
#include "typer/desktop.h"

namespace vantor::typer {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kClipboardTries = 10;
constexpr milliseconds kClipboardPause{20};

// The batches below are laid out for the x64 record.
static_assert(sizeof(INPUT) == 40, "SendInput takes 40-byte records on x64");

// The optional procedures (newer systems only) are declared here, so the
// build does not depend on the headers' target version.
using GetWindowDpiAwarenessContextFn = HANDLE(WINAPI*)(HWND);
using GetAwarenessFromDpiAwarenessContextFn = int(WINAPI*)(HANDLE);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

#define VANTOR_TYPER_USER32(X)                                                                  \
  X(AllowSetForegroundWindow)                                                                   \
  X(AttachThreadInput)                                                                          \
  X(BringWindowToTop) X(ClientToScreen) X(CloseClipboard) X(CreateWindowExW) X(DestroyWindow)   \
      X(EmptyClipboard) X(EnumWindows) X(GetAsyncKeyState) X(GetClientRect) X(GetClipboardData) \
      X(IsClipboardFormatAvailable) X(RegisterClipboardFormatW)                                 \
          X(GetCursorPos) X(GetForegroundWindow) X(GetSystemMetrics) X(GetWindowTextW)          \
              X(GetWindowThreadProcessId) X(IsIconic) X(IsWindowVisible) X(MonitorFromWindow)   \
                  X(OpenClipboard) X(SendInput) X(SetClipboardData) X(SetCursorPos) X(SetFocus) \
                      X(SetForegroundWindow) X(ShowWindow)
#define VANTOR_TYPER_ADVAPI32(X) X(GetTokenInformation) X(OpenProcessToken)

struct Procs {
#define VANTOR_FIELD(name) decltype(&::name) name = nullptr;
  VANTOR_TYPER_USER32(VANTOR_FIELD)
  VANTOR_TYPER_ADVAPI32(VANTOR_FIELD)
#undef VANTOR_FIELD
  // Missing on older systems; LayoutScale then answers 1.
  GetWindowDpiAwarenessContextFn GetWindowDpiAwarenessContext = nullptr;
  GetAwarenessFromDpiAwarenessContextFn GetAwarenessFromDpiAwarenessContext = nullptr;
  GetDpiForSystemFn GetDpiForSystem = nullptr;
  GetDpiForMonitorFn GetDpiForMonitor = nullptr;
  std::string missing;  // the first required procedure that could not be bound
};

const Procs& P() {
  static const Procs procs = [] {
    Procs p;
    auto bind = [&p](auto& field, const wchar_t* dll, const char* name, bool required) {
      field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(SystemProc(dll, name));
      if (field == nullptr && required && p.missing.empty()) p.missing = name;
    };
#define VANTOR_BIND_USER32(name) bind(p.name, L"user32.dll", #name, true);
#define VANTOR_BIND_ADVAPI32(name) bind(p.name, L"advapi32.dll", #name, true);
    VANTOR_TYPER_USER32(VANTOR_BIND_USER32)
    VANTOR_TYPER_ADVAPI32(VANTOR_BIND_ADVAPI32)
#undef VANTOR_BIND_USER32
#undef VANTOR_BIND_ADVAPI32
    bind(p.GetWindowDpiAwarenessContext, L"user32.dll", "GetWindowDpiAwarenessContext", false);
    bind(p.GetAwarenessFromDpiAwarenessContext, L"user32.dll",
         "GetAwarenessFromDpiAwarenessContext", false);
    bind(p.GetDpiForSystem, L"user32.dll", "GetDpiForSystem", false);
    bind(p.GetDpiForMonitor, L"shcore.dll", "GetDpiForMonitor", false);
    return p;
  }();
  return procs;
}

HWND H(Window w) { return reinterpret_cast<HWND>(w); }

std::string Narrow(const wchar_t* s, size_t n) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// A kernel handle closed at the end of the scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// The base name of the window's process image; empty when the process cannot
// be opened or queried.
std::string ImageName(HWND w) {
  DWORD pid = 0;
  P().GetWindowThreadProcessId(w, &pid);
  if (pid == 0) return "";
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return "";
  wchar_t path[260];
  DWORD n = 260;
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &n)) return "";
  std::wstring_view p(path, n);
  size_t cut = p.find_last_of(L"\\/");
  if (cut != std::wstring_view::npos) p = p.substr(cut + 1);
  return Narrow(p.data(), p.size());
}

std::string WindowTitle(HWND w) {
  wchar_t buf[512];
  int n = P().GetWindowTextW(w, buf, 512);
  return n > 0 ? Narrow(buf, static_cast<size_t>(n)) : std::string();
}

// The search's profile and answer travel in the enumeration's argument, so
// one callback serves any number of searches at once.
struct Search {
  const clients::Profile* profile;
  HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND w, LPARAM arg) {
  auto* s = reinterpret_cast<Search*>(arg);
  if (!P().IsWindowVisible(w)) return TRUE;
  if (!clients::OwnsProcess(*s->profile, ImageName(w))) return TRUE;
  if (WindowTitle(w).empty()) return TRUE;
  s->found = w;
  return FALSE;
}

INPUT KeyInput(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

INPUT MouseInput(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  return in;
}

// One batch in one SendInput call, then the pause that lets the client take it.
// The batch is sent from where the caller made it, and wiped there: a typed
// character of a password travels in it.
Result<void> Send(std::span<INPUT> batch) {
  const Procs& p = P();
  if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
  UINT sent = p.SendInput(static_cast<UINT>(batch.size()), batch.data(), sizeof(INPUT));
  DWORD error = GetLastError();
  SecureWipe(batch.data(), batch.size_bytes());
  if (sent != batch.size()) return WinError("SendInput", error);
  std::this_thread::sleep_for(kKeyGap);
  return Ok();
}
Result<void> Send(std::initializer_list<INPUT> batch) {
  INPUT v[8];
  size_t n = std::min(batch.size(), std::size(v));
  std::copy_n(batch.begin(), n, v);
  return Send(std::span<INPUT>(v, n));
}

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
    out.exclude = P().RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    out.history = P().RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
    out.cloud = P().RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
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
    if (P().SetClipboardData(format, memory) != nullptr) return true;
  }
  GlobalFree(memory);
  return false;
}

Result<void> Chord(WORD letter) {
  return Send({KeyInput(VK_CONTROL, 0, 0), KeyInput(letter, 0, 0),
               KeyInput(letter, 0, KEYEVENTF_KEYUP), KeyInput(VK_CONTROL, 0, KEYEVENTF_KEYUP)});
}

// The clipboard, open until the end of the scope; another program may hold it
// for a moment, so it is tried a few times.
class ClipboardScope {
 public:
  explicit ClipboardScope(HWND owner) {
    for (int i = 0; i < kClipboardTries && !open_; ++i) {
      open_ = P().OpenClipboard(owner) != 0;
      if (!open_) std::this_thread::sleep_for(kClipboardPause);
    }
  }
  ~ClipboardScope() {
    if (open_) P().CloseClipboard();
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

// A hidden message-only window for the length of a clipboard write: the
// system documents that data set while the clipboard has no owner window is
// refused.
class OwnerWindow {
 public:
  OwnerWindow()
      : h_(P().CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() {
    if (h_ != nullptr) P().DestroyWindow(h_);
  }
  HWND get() const { return h_; }

 private:
  HWND h_;
};

bool TokenElevated(HANDLE process) {
  Handle token;
  if (!P().OpenProcessToken(process, TOKEN_QUERY, token.out())) return false;
  TOKEN_ELEVATION e{};
  DWORD n = 0;
  if (!P().GetTokenInformation(token.get(), TokenElevation, &e, sizeof e, &n)) return false;
  return e.TokenIsElevated != 0;
}

// Attaches this thread's input to another thread's for the scope; a thread
// of 0 or this thread itself is skipped.
class Attach {
 public:
  Attach(DWORD self, DWORD other) : self_(self), other_(other) {
    if (other_ != 0 && other_ != self_) P().AttachThreadInput(self_, other_, TRUE);
  }
  ~Attach() {
    if (other_ != 0 && other_ != self_) P().AttachThreadInput(self_, other_, FALSE);
  }

 private:
  DWORD self_, other_;
};

class WinDesktop final : public ClickWatcher, public ElevationChecker, public LayoutScaler {
 public:
  Result<void> Copy() override { return Chord('C'); }
  Result<void> SelectAll() override { return Chord('A'); }

  Result<Window> FindWindow(const clients::Profile& profile) override {
    if (!P().missing.empty()) return WinError(P().missing.c_str(), ERROR_PROC_NOT_FOUND);
    Search s{&profile};
    P().EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
    if (s.found == nullptr) return ErrNoClient;
    return reinterpret_cast<Window>(s.found);
  }

  Result<void> Focus(Window w) override {
    const Procs& p = P();
    if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
    HWND target = H(w);
    if (p.IsIconic(target)) p.ShowWindow(target, SW_RESTORE);
    DWORD self = GetCurrentThreadId();
    HWND front = p.GetForegroundWindow();
    DWORD front_thread = front != nullptr ? p.GetWindowThreadProcessId(front, nullptr) : 0;
    DWORD target_thread = p.GetWindowThreadProcessId(target, nullptr);
    bool in_front = false;
    {
      // Input attachment belongs to this thread, which a C++ caller never
      // leaves in the middle; detached in reverse order at the end.
      Attach to_front(self, front_thread);
      Attach to_target(self, target_thread);
      p.AllowSetForegroundWindow(ASFW_ANY);
      p.ShowWindow(target, SW_SHOW);
      p.BringWindowToTop(target);
      p.SetForegroundWindow(target);
      p.SetFocus(target);
      for (int i = 0; i < kFocusChecks && !in_front; ++i) {
        in_front = p.GetForegroundWindow() == target;
        if (!in_front) std::this_thread::sleep_for(kFocusCheck);
      }
    }
    return in_front ? Ok() : Result<void>(ErrFocusLost);
  }

  Window Foreground() override {
    if (!P().missing.empty()) return 0;
    return reinterpret_cast<Window>(P().GetForegroundWindow());
  }

  Result<void> Press(Key k) override {
    switch (k) {
      case KeyTab:
        return Send({KeyInput(VK_TAB, 0, 0), KeyInput(VK_TAB, 0, KEYEVENTF_KEYUP)});
      case KeyEnter:
        return Send({KeyInput(VK_RETURN, 0, 0), KeyInput(VK_RETURN, 0, KEYEVENTF_KEYUP)});
      case KeyDown:
        return Send({KeyInput(VK_DOWN, 0, 0), KeyInput(VK_DOWN, 0, KEYEVENTF_KEYUP)});
      case KeyShiftTab:
        return Send({KeyInput(VK_SHIFT, 0, 0), KeyInput(VK_TAB, 0, 0),
                     KeyInput(VK_TAB, 0, KEYEVENTF_KEYUP), KeyInput(VK_SHIFT, 0, KEYEVENTF_KEYUP)});
      case KeyUp:
        return Send({KeyInput(VK_UP, 0, 0), KeyInput(VK_UP, 0, KEYEVENTF_KEYUP)});
      case KeyEnd:
        return Send({KeyInput(VK_END, 0, KEYEVENTF_EXTENDEDKEY),
                     KeyInput(VK_END, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP)});
      case KeyBackspace:
        return Send({KeyInput(VK_BACK, 0, 0), KeyInput(VK_BACK, 0, KEYEVENTF_KEYUP)});
    }
    return Errorf("unknown key %d", static_cast<int>(k));
  }

  Result<std::string> ReadClipboard() override {
    const Procs& p = P();
    if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
    ClipboardScope clipboard(nullptr);
    if (!clipboard.open()) return Errorf("clipboard busy");
    HANDLE data = p.GetClipboardData(CF_UNICODETEXT);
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

  Result<void> WriteClipboard(std::string_view text) override {
    const Procs& p = P();
    if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
    if (text.find('\0') != std::string_view::npos) {
      return Errorf("clipboard text holds a zero character");
    }
    OwnerWindow owner;
    ClipboardScope clipboard(owner.get());
    if (!clipboard.open()) return Errorf("clipboard busy");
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
    const PrivateFormats& f = Formats();
    if (f.exclude == 0 || f.history == 0 || f.cloud == 0 || !SetDword(f.exclude, 0) ||
        !SetDword(f.history, 0) || !SetDword(f.cloud, 0)) {
      p.EmptyClipboard();  // unmarked, the text would land in the history
      return Errorf("clipboard write failed");
    }
    return Ok();
  }

  bool ClipboardSecret() override {
    const Procs& p = P();
    if (!p.missing.empty()) return false;
    const PrivateFormats& f = Formats();
    ClipboardScope clipboard(nullptr);
    // Unreadable: unknown, and treated as the user's secret rather than put
    // back unmarked.
    if (!clipboard.open()) return true;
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

  bool KeysReach(Window w) override {
    const Procs& p = P();
    if (!p.missing.empty()) return false;
    HWND front = p.GetForegroundWindow();
    if (front == nullptr) return false;
    if (front == H(w)) return true;
    // A window of the client's own process (a dialog it opened) counts as
    // the client; any other program's window does not.
    DWORD front_pid = 0, client_pid = 0;
    p.GetWindowThreadProcessId(front, &front_pid);
    p.GetWindowThreadProcessId(H(w), &client_pid);
    return client_pid != 0 && front_pid == client_pid;
  }

  bool ModifiersHeld() override {
    const Procs& p = P();
    if (!p.missing.empty()) return false;
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
      if ((p.GetAsyncKeyState(vk) & 0x8000) != 0) return true;
    }
    return false;
  }

  // Unicode input changes nothing in the system's keyboard layout.
  void EndTyping() override {}

  Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    return ctx.Wait(d);
  }

  std::string Title(Window w) override {
    if (!P().missing.empty()) return "";
    return WindowTitle(H(w));
  }

  Result<void> TypeText(std::string_view text) override {
    std::u16string units = Utf8ToUtf16(text);
    Result<void> r = Ok();
    for (char16_t unit : units) {
      INPUT batch[2] = {KeyInput(0, unit, KEYEVENTF_UNICODE),
                        KeyInput(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)};
      r = Send(batch);
      if (!r) break;
    }
    SecureWipe(units.data(), units.size() * sizeof(char16_t));
    return r;
  }

  // --- OTDesktop ---

  Result<void> Click(int x, int y) override {
    const Procs& p = P();
    if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
    // SendInput names the buttons as they sit on the mouse: with them swapped
    // for a left hand, the primary click (the one a field answers) is the
    // right one.
    bool swapped = p.GetSystemMetrics(SM_SWAPBUTTON) != 0;
    p.SetCursorPos(x, y);
    std::this_thread::sleep_for(kMouseSettle);
    if (auto r = Send({MouseInput(swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN)}); !r) {
      return r;
    }
    std::this_thread::sleep_for(kMouseSettle);
    return Send({MouseInput(swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)});
  }

  Result<Rect> ClientRect(Window w) override {
    const Procs& p = P();
    if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
    RECT rc;
    if (!p.GetClientRect(H(w), &rc)) return Errorf("client rect failed");
    POINT origin{0, 0};
    if (!p.ClientToScreen(H(w), &origin)) return Errorf("client-to-screen failed");
    return Rect{origin.x, origin.y, rc.right - rc.left, rc.bottom - rc.top};
  }

  // --- ClickWatcher ---

  Result<Point> WaitClick(const Context& ctx, milliseconds timeout) override {
    const Procs& p = P();
    if (!p.missing.empty()) return WinError(p.missing.c_str(), ERROR_PROC_NOT_FOUND);
    int button = p.GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    auto deadline = Clock::now() + timeout;
    auto wait = [&](bool down) -> Result<void> {
      for (;;) {
        bool is_down = (p.GetAsyncKeyState(button) & 0x8000) != 0;
        if (is_down == down) return Ok();
        if (auto err = ctx.Err()) return *err;
        if (Clock::now() >= deadline) return ErrNoClick;
        std::this_thread::sleep_for(kClickPoll);
      }
    };
    if (auto r = wait(false); !r) return r.error();
    if (auto r = wait(true); !r) return r.error();
    POINT at{};
    p.GetCursorPos(&at);
    if (auto r = wait(false); !r) return r.error();
    return Point{at.x, at.y};
  }

  // --- ElevationChecker ---

  bool Elevated(Window w) override {
    const Procs& p = P();
    if (!p.missing.empty()) return false;
    // An elevated app can send input to anything.
    if (TokenElevated(GetCurrentProcess())) return false;
    DWORD pid = 0;
    p.GetWindowThreadProcessId(H(w), &pid);
    if (pid == 0) return false;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    return TokenElevated(process.get());
  }

  // --- LayoutScaler ---

  double LayoutScale(Window w) override {
    const Procs& p = P();
    if (!p.missing.empty() || p.GetWindowDpiAwarenessContext == nullptr ||
        p.GetAwarenessFromDpiAwarenessContext == nullptr || p.GetDpiForMonitor == nullptr) {
      return 1;
    }
    int awareness = p.GetAwarenessFromDpiAwarenessContext(p.GetWindowDpiAwarenessContext(H(w)));
    HMONITOR monitor = p.MonitorFromWindow(H(w), MONITOR_DEFAULTTONEAREST);
    UINT dpi_x = 0, dpi_y = 0;
    if (monitor == nullptr || FAILED(p.GetDpiForMonitor(monitor, 0, &dpi_x, &dpi_y)) ||
        dpi_x == 0) {
      return 1;
    }
    if (awareness == 0) return dpi_x / 96.0;
    if (awareness == 1) {
      UINT system = p.GetDpiForSystem != nullptr ? p.GetDpiForSystem() : 0;
      return system == 0 ? 1 : static_cast<double>(dpi_x) / system;
    }
    return 1;
  }
};

}  // namespace

Result<std::unique_ptr<ClickWatcher>> NewSystemDesktop() {
  if (!P().missing.empty()) return WinError(P().missing.c_str(), ERROR_PROC_NOT_FOUND);
  return std::unique_ptr<ClickWatcher>(std::make_unique<WinDesktop>());
}

Result<SystemDesktop> OpenSystemDesktop() {
  if (!P().missing.empty()) return WinError(P().missing.c_str(), ERROR_PROC_NOT_FOUND);
  auto system = std::make_shared<WinDesktop>();
  return SystemDesktop{system, system, system};
}

}  // namespace vantor::typer
