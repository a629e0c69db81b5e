// Packages: none beyond the system (kernel32, advapi32.dll and user32.dll,
// the latter two bound at run time).

#include <windows.h>

#include <cstdio>
#include <string>

#include "base/utf.h"
#include "base/win32.h"
#include "shell/process.h"
#include "shell/test_note.h"

namespace vantor::shell {
namespace {

// A quit message left in this thread's queue (the main window's, posted as
// it was destroyed) would end a box's own loop the moment it opened: the box
// would flash and go. The loop it was meant for is over; it is dropped.
void DropPendingQuit() {
  const SystemProcs& sys = Sys();
  if (sys.PeekMessageW == nullptr) return;
  MSG msg;
  while (sys.PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

#ifdef VANTOR_TEST_HOOKS
// Test builds: the box is written where the test can read it instead of
// waiting for a click nobody will make, with whether a quit message would
// have closed it at once.
int Box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  DropPendingQuit();
  MSG msg;
  bool quit = Sys().PeekMessageW != nullptr &&
              Sys().PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
  auto utf8 = [](const wchar_t* w) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w)));
  };
  TestNote(std::string("box: owner=") + (owner ? "yes" : "none") +
           " flags=" + std::to_string(flags) + " quit=" + (quit ? "pending" : "none") +
           " caption=" + utf8(caption) + " text=" + utf8(text));
  return IDOK;
}
#else
int Box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  if (Sys().MessageBoxW == nullptr) return 0;  // no user32: nowhere to show it
  DropPendingQuit();
  return Sys().MessageBoxW(owner, text, caption, flags);
}
#endif

}  // namespace

bool Elevated() {
  const SystemProcs& sys = Sys();
  if (sys.OpenProcessToken == nullptr || sys.GetTokenInformation == nullptr) return false;
  KernelHandle token;
  if (!sys.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!sys.GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return false;
  }
  return elevation.TokenIsElevated != 0;
}

void ShowFailure(const std::string& text) {
  Box(nullptr, Wide(text).c_str(), L"Vantor App", MB_OK | MB_ICONERROR);
}

void ShowNotice(const std::string& text) {
  Box(nullptr, Wide(text).c_str(), L"Vantor App", MB_OK | MB_ICONINFORMATION);
}

std::string DeviceName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  // The DNS host name keeps the letter case the user gave it.
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "Windows";
  return "Windows · " +
         Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), size));
}

}  // namespace vantor::shell
