// windowtexts: what the installer tests see of other programs' windows under
// Wine, and the clicks they give.
//
//   windowtexts list          every visible top-level window, one JSON line
//                             each: {"hwnd", "title", "class", "texts": [its
//                             static texts], "buttons": [its buttons' texts]}
//   windowtexts press HWND ID clicks the window's button of that control ID
//                             (a message box's IDOK 1, IDYES 6, IDNO 7)
//   windowtexts close HWND    asks the window to close
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Another process's control answers WM_GETTEXT; GetWindowText would give only
// captions. A window whose thread pumps no messages (a program still
// starting) gets a second, then counts as having no text.
std::wstring Text(HWND w) {
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &n)) return {};
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  if (!SendMessageTimeoutW(w, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()),
                           SMTO_ABORTIFHUNG, 1000, &n)) {
    return {};
  }
  s.resize(static_cast<size_t>(n));
  return s;
}

std::wstring Class(HWND w) {
  wchar_t buf[256] = {};
  GetClassNameW(w, buf, 256);
  return buf;
}

struct Kids {
  std::vector<std::string> texts, buttons;
};

BOOL CALLBACK CollectKid(HWND w, LPARAM p) {
  auto* k = reinterpret_cast<Kids*>(p);
  if (!IsWindowVisible(w)) return TRUE;
  std::wstring cls = Class(w);
  std::string text = Utf8(Text(w));
  if (text.empty()) return TRUE;
  if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    k->buttons.push_back(text);
  } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
    k->texts.push_back(text);
  }
  return TRUE;
}

std::string Describe(HWND w) {
  Kids k;
  EnumChildWindows(w, CollectKid, reinterpret_cast<LPARAM>(&k));
  std::string out = "{\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(w)) +
                    ",\"title\":" + Json(Utf8(Text(w))) + ",\"class\":" + Json(Utf8(Class(w)));
  for (auto [name, list] : {std::pair{"texts", &k.texts}, std::pair{"buttons", &k.buttons}}) {
    out += std::string(",\"") + name + "\":[";
    for (size_t i = 0; i < list->size(); ++i) out += (i ? "," : "") + Json((*list)[i]);
    out += "]";
  }
  return out + "}";
}

std::vector<HWND> TopWindows() {
  std::vector<HWND> all;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        if (IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == L"list") {
    for (HWND w : TopWindows()) std::printf("%s\n", Describe(w).c_str());
    return 0;
  }
  auto window = [&](size_t i) {
    return reinterpret_cast<HWND>(
        static_cast<uintptr_t>(std::wcstoull(args[i].c_str(), nullptr, 10)));
  };
  if (args.size() == 3 && args[0] == L"press") {
    HWND w = window(1);
    int id = static_cast<int>(std::wcstol(args[2].c_str(), nullptr, 10));
    HWND button = GetDlgItem(w, id);
    if (!IsWindow(w) || button == nullptr) return 1;
    return PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button))
               ? 0
               : 1;
  }
  if (args.size() == 2 && args[0] == L"close") {
    return PostMessageW(window(1), WM_CLOSE, 0, 0) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: windowtexts list | press HWND ID | close HWND\n");
  return 2;
}
