// windowtexts: what the installer tests see of other programs' windows under
// Wine, and the clicks they give.
//
//   windowtexts list          every visible top-level window, one JSON line
//                             each: {"hwnd", "title", "class", "texts": [its
//                             static texts], "buttons": [its buttons' texts],
//                             "checked": [the texts of its ticked boxes]}
//   windowtexts press HWND ID clicks the window's button of that control ID
//                             (a message box's IDOK 1, IDYES 6, IDNO 7)
//   windowtexts click HWND TEXT  clicks the window's button (or box) whose
//                             text, without its "&", is TEXT
//   windowtexts close HWND    asks the window to close
//   windowtexts fileinfo FILE the file's version strings and the sizes of its
//                             icon 1, as Windows reads them: {"strings": {name:
//                             text}, "icons": [sizes]}
//   windowtexts acl PATH      the file's or folder's access rights as SDDL,
//                             with the current user's SID: {"sddl", "user"}
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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
  std::vector<std::string> texts, buttons, checked;
};

bool IsBox(HWND w) {
  LONG type = GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
         type == BS_AUTORADIOBUTTON;
}

std::string WithoutAmpersand(std::string s) {
  std::string out;
  for (char c : s) {
    if (c != '&') out += c;
  }
  return out;
}

BOOL CALLBACK CollectKid(HWND w, LPARAM p) {
  auto* k = reinterpret_cast<Kids*>(p);
  if (!IsWindowVisible(w)) return TRUE;
  std::wstring cls = Class(w);
  std::string text = Utf8(Text(w));
  if (text.empty()) return TRUE;
  if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    k->buttons.push_back(text);
    DWORD_PTR state = 0;
    if (IsBox(w) && SendMessageTimeoutW(w, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 1000, &state) &&
        state == BST_CHECKED) {
      k->checked.push_back(text);
    }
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
  for (auto [name, list] : {std::pair{"texts", &k.texts}, std::pair{"buttons", &k.buttons},
                            std::pair{"checked", &k.checked}}) {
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

std::string JsonStrings(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = "{";
  for (size_t i = 0; i < pairs.size(); ++i) {
    out += (i ? "," : "") + Json(pairs[i].first) + ":" + Json(pairs[i].second);
  }
  return out + "}";
}

int FileInfo(const std::wstring& file) {
  std::vector<std::pair<std::string, std::string>> strings;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<unsigned char> info(size);
  if (size != 0 && GetFileVersionInfoW(file.c_str(), 0, size, info.data())) {
    struct Translation {
      WORD language, code_page;
    }* t = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t),
                       &length) &&
        length >= sizeof *t) {
      for (const wchar_t* name :
           {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
            L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t query[128];
        std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->code_page,
                      name);
        wchar_t* value = nullptr;
        UINT n = 0;
        if (VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &n) && n > 0) {
          strings.emplace_back(Utf8(name), Utf8(std::wstring(value, n - 1)));
        }
      }
    }
  }
  // The icon group's directory: a header of three WORDs, then one 14-byte
  // entry per image, whose first byte is its width (0 for 256).
  std::string icons = "[";
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module != nullptr) {
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    const auto* dir =
        group ? static_cast<const unsigned char*>(LockResource(LoadResource(module, group)))
              : nullptr;
    if (dir != nullptr) {
      WORD count = *reinterpret_cast<const WORD*>(dir + 4);
      for (WORD i = 0; i < count; ++i) {
        int width = dir[6 + 14 * i];
        icons += (i ? "," : "") + std::to_string(width == 0 ? 256 : width);
      }
    }
    FreeLibrary(module);
  }
  std::printf("{\"strings\":%s,\"icons\":%s]}\n", JsonStrings(strings).c_str(), icons.c_str());
  return 0;
}

std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string out;
  LPWSTR text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    out = Utf8(text);
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}

int Acl(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &sd);
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "GetNamedSecurityInfoW: %lu\n", error);
    return 1;
  }
  LPWSTR sddl = nullptr;
  BOOL made = ConvertSecurityDescriptorToStringSecurityDescriptorW(
      sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr);
  LocalFree(sd);
  if (!made) return 1;
  std::printf("%s\n", JsonStrings({{"sddl", Utf8(sddl)}, {"user", UserSid()}}).c_str());
  LocalFree(sddl);
  return 0;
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
  if (args.size() == 3 && args[0] == L"click") {
    struct Search {
      std::string text;
      HWND found = nullptr;
    } search{WithoutAmpersand(Utf8(args[2]))};
    EnumChildWindows(
        window(1),
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          if (IsWindowVisible(w) && _wcsicmp(Class(w).c_str(), L"Button") == 0 &&
              WithoutAmpersand(Utf8(Text(w))) == s->text) {
            s->found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return 1;
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(search.found, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) ? 0
                                                                                               : 1;
  }
  if (args.size() == 2 && args[0] == L"close") {
    return PostMessageW(window(1), WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (args.size() == 2 && args[0] == L"fileinfo") return FileInfo(args[1]);
  if (args.size() == 2 && args[0] == L"acl") return Acl(args[1]);
  std::fprintf(stderr,
               "usage: windowtexts list | press HWND ID | click HWND TEXT | close HWND | "
               "fileinfo FILE | acl PATH\n");
  return 2;
}
