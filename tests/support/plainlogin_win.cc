// A login window of the plainest Win32 kind, written apart from the
// substitute game client: a top-level window with two edit controls (the
// e-mail, and the password with ES_PASSWORD), moved between with Tab and
// Shift+Tab by IsDialogMessage, Enter sending IDOK. At the start the e-mail
// field has the keyboard focus. The window does not hand the focus back to
// a field of its own when it gets it (no WM_SETFOCUS or WM_ACTIVATE
// handling): a program that sets the focus on its top-level window leaves
// the fields without the keys. Ctrl+A selects a field's text, as most
// programs add to the edit control.
//
// It writes what its fields hold to a JSON file on every change:
//   plainlogin --record FILE [--title TEXT]
// {"email": ..., "password": ..., "submitted": null or {"email", "password"}}
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/json.h"
#include "base/utf.h"

namespace {

std::string record_path;
HWND email = nullptr, password = nullptr;
vantor::Json submitted = nullptr;

std::string Text(HWND edit) {
  wchar_t buf[512];
  int n = GetWindowTextW(edit, buf, 512);
  return vantor::Utf16ToUtf8(std::u16string(buf, buf + n));
}

void Record() {
  vantor::Json out = vantor::Json::object();
  out["pid"] = static_cast<int64_t>(GetCurrentProcessId());
  out["email"] = Text(email);
  out["password"] = Text(password);
  out["submitted"] = submitted;
  std::string tmp = record_path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc | std::ios::binary);
    f << vantor::WriteJson(out);
  }
  MoveFileExA(tmp.c_str(), record_path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        submitted = vantor::Json::object();
        submitted["email"] = Text(email);
        submitted["password"] = Text(password);
        Record();
        return 0;
      }
      if (HIWORD(wp) == EN_CHANGE) Record();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring title = L"Tibia";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--record") {
      record_path = argv[i + 1];
    } else if (a == "--title") {
      std::u16string t = vantor::Utf8ToUtf16(argv[i + 1]);
      title.assign(t.begin(), t.end());
    } else {
      std::fprintf(stderr, "plainlogin: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (record_path.empty()) return 2;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"PlainLogin";
  if (!RegisterClassExW(&wc)) return 1;
  HWND top = CreateWindowExW(0, L"PlainLogin", title.c_str(), WS_OVERLAPPEDWINDOW, 60, 60, 420, 220,
                             nullptr, nullptr, inst, nullptr);
  if (top == nullptr) return 1;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  email = CreateWindowExW(0, L"EDIT", L"", style, 20, 30, 360, 24, top,
                          reinterpret_cast<HMENU>(101), inst, nullptr);
  password = CreateWindowExW(0, L"EDIT", L"", style | ES_PASSWORD, 20, 80, 360, 24, top,
                             reinterpret_cast<HMENU>(102), inst, nullptr);
  ShowWindow(top, SW_SHOWNORMAL);
  UpdateWindow(top);
  SetFocus(email);
  Record();
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (m.message == WM_KEYDOWN && m.wParam == 'A' && ctrl &&
        (m.hwnd == email || m.hwnd == password)) {
      SendMessageW(m.hwnd, EM_SETSEL, 0, -1);
      continue;
    }
    if (m.message == WM_CHAR && m.wParam == 1) continue;  // Ctrl+A's character
    if (IsDialogMessageW(top, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
