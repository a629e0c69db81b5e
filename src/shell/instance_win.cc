// The one instance on Windows: a named mutex in the session's namespace,
// named after the settings folder and the rights, and a message-only window
// of the first that a later start finds by the same name and posts its
// request to (see instance.h). Packages: none beyond the system (user32.dll,
// bound at run time from the system folder).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cwctype>
#include <string>
#include <thread>

#include "base/strings.h"
#include "base/win32.h"
#include "shell/instance.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kWindowClass[] = L"VantorAppInstance";
// A later start's request: bring the window forward.
constexpr UINT kShowMessage = WM_APP + 31;
// How long a later start looks for the first's window: the first makes it
// right after the mutex, so only a first that is stuck takes longer.
constexpr auto kFindFirst = 5s;
constexpr auto kRetry = 50ms;

using FindWindowExFn = HWND(WINAPI*)(HWND, HWND, LPCWSTR, LPCWSTR);

// The instance's name: the settings folder, case folded as Windows compares
// paths, hashed (FNV-1a) to fit any name's length; and the rights.
std::wstring InstanceName(const std::filesystem::path& folder, bool raised) {
  uint64_t h = 14695981039346656037ull;
  for (wchar_t c : folder.wstring()) {
    h ^= static_cast<uint16_t>(std::towlower(c == L'/' ? L'\\' : c));
    h *= 1099511628211ull;
  }
  std::string hex = Format("%016llx", static_cast<unsigned long long>(h));
  return L"VantorApp-" + std::wstring(hex.begin(), hex.end()) + (raised ? L"-admin" : L"");
}

class WinInstance final : public Instance {
 public:
  explicit WinInstance(HANDLE mutex) : mutex_(mutex) {}

  ~WinInstance() override {
    if (hwnd_ != nullptr) Sys().DestroyWindow(hwnd_);
    CloseHandle(mutex_);  // lets the next start be the first
  }

  void OnShow(std::function<void()> show) override { show_ = std::move(show); }

  Result<void> Listen(const std::wstring& name) {
    const SystemProcs& sys = Sys();
    if (!sys.missing.empty()) return Errorf("instance: %s", sys.missing.c_str());
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = module;
    wc.lpszClassName = kWindowClass;
    if (sys.RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return WinError("RegisterClassExW", GetLastError());
    }
    // Message-only: never shown, never in a window list, reached by name.
    hwnd_ = sys.CreateWindowExW(0, kWindowClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                module, nullptr);
    if (hwnd_ == nullptr) return WinError("CreateWindowExW", GetLastError());
    sys.SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return Ok();
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const SystemProcs& sys = Sys();
    if (msg == kShowMessage) {
      auto* self = reinterpret_cast<WinInstance*>(sys.GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self != nullptr && self->show_) self->show_();
      return 0;
    }
    return sys.DefWindowProcW(hwnd, msg, wp, lp);
  }

  HANDLE mutex_;
  HWND hwnd_ = nullptr;
  std::function<void()> show_;
};

// Finds the first's window and asks it forward, letting its process take
// the foreground, which this start (the one the user just made) may give.
bool Knock(const std::wstring& name) {
  static const auto find =
      reinterpret_cast<FindWindowExFn>(SystemProc(L"user32.dll", "FindWindowExW"));
  const SystemProcs& sys = Sys();
  if (find == nullptr || !sys.missing.empty()) return false;
  HWND first = find(HWND_MESSAGE, nullptr, kWindowClass, name.c_str());
  if (first == nullptr) return false;
  DWORD pid = 0;
  sys.GetWindowThreadProcessId(first, &pid);
  if (pid != 0) sys.AllowSetForegroundWindow(pid);
  return sys.PostMessageW(first, kShowMessage, 0, 0) != 0;
}

}  // namespace

Result<std::unique_ptr<Instance>> ClaimInstance(const std::filesystem::path& folder, bool raised) {
  const std::wstring name = InstanceName(folder, raised);
  const std::wstring mutex_name = L"Local\\" + name;
  auto deadline = std::chrono::steady_clock::now() + kFindFirst;
  for (;;) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    DWORD code = GetLastError();
    if (mutex != nullptr && code != ERROR_ALREADY_EXISTS) {
      auto first = std::make_unique<WinInstance>(mutex);
      RETURN_IF_ERROR(first->Listen(name));
      return std::unique_ptr<Instance>(std::move(first));
    }
    if (mutex != nullptr) CloseHandle(mutex);
    if (mutex == nullptr && code != ERROR_ACCESS_DENIED) return WinError("CreateMutexW", code);
    // Another copy holds it. Its window follows the mutex at once; a first
    // that ends meanwhile lets the mutex go, and this one takes it above.
    if (Knock(name) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(kRetry);
  }
  return std::unique_ptr<Instance>();
}

}  // namespace vantor::shell
