// What the calls reach around the main window on Windows, on a real
// (hidden) window under Wine: the clipboard written through the system's
// desktop, the always-on-top band, and links and folders handed to Explorer
// from the Windows folder.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/utf.h"
#include "desktop/desktop.h"

#include "shell/explorer_win.h"
#include "shell/links.h"
#include "shell/window_control.h"
#include "support/hidden_window_win.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;
using testing::HiddenWindow;

std::wstring ReadClipboard() {
  if (!OpenClipboard(nullptr)) return L"<not open>";
  std::wstring text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

// The copy call writes through the system's desktop.
TEST(DesktopWinTest, Clipboard) {
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system) << system.error().Message();
  // Wine lets a second opener of the same process in at once, so the retries
  // while another program holds the clipboard cannot be shown here.
  for (std::string text : {"Olá, área de transferência 🎯", "", "linha 1\r\nlinha 2"}) {
    auto result = system->desktop->WriteClipboard(text);
    ASSERT_TRUE(result) << result.error().Message();
    std::u16string want = Utf8ToUtf16(text);
    EXPECT_EQ(ReadClipboard(), std::wstring(want.begin(), want.end()));
    // What the app copies (a code, an e-mail) stays out of the history.
    if (!text.empty()) {
      ASSERT_TRUE(OpenClipboard(nullptr));
      EXPECT_TRUE(IsClipboardFormatAvailable(
          RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")));
      EXPECT_TRUE(
          IsClipboardFormatAvailable(RegisterClipboardFormatW(L"CanIncludeInClipboardHistory")));
      CloseClipboard();
    }
  }
}

TEST(DesktopWinTest, OnTopKeepsPlaceAndSize) {
  HiddenWindow window;
  Tasks tasks;
  auto desktop = NewWindowControl(window, tasks, nullptr);
  RECT before{};
  GetWindowRect(window.hwnd(), &before);
  for (bool on : {true, false, true, false}) {
    ASSERT_TRUE(desktop->SetOnTop(on));
    bool topmost = (GetWindowLongPtrW(window.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    EXPECT_EQ(topmost, on);
    RECT after{};
    GetWindowRect(window.hwnd(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
  }
}

// Explorer gets the target as its one argument, whatever the target holds:
// spaces, a query's "&", letters beyond ASCII; a quote (which no Windows path
// holds) goes as the escape a browser reads the same.
TEST(DesktopWinTest, ExplorerGetsTheTargetAsItsOneArgument) {
  testing::TempDir dir;
  std::filesystem::copy_file(EXPLORER_STANDIN, dir / "explorer.exe");
  struct Row {
    const char* name;
    std::u16string target;
    std::string got;  // what Explorer's command line reads as its one argument
  } rows[] = {
      {"a folder with spaces", u"C:\\Users\\Ana Maria\\AppData\\Roaming\\VantorLogin\\hunts",
       "C:\\Users\\Ana Maria\\AppData\\Roaming\\VantorLogin\\hunts"},
      {"a folder of other letters", u"C:\\Users\\João\\Ação", "C:\\Users\\João\\Ação"},
      {"a folder ending in its separator", u"C:\\Jogos\\", "C:\\Jogos\\"},
      {"a link with a query", u"https://vantor.test/device?user_code=AB-12&x=1 2",
       "https://vantor.test/device?user_code=AB-12&x=1 2"},
      {"a link with a quote", u"https://vantor.test/a\"b", "https://vantor.test/a%22b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(dir / "args.txt");
    auto process = StartExplorer((dir / "explorer.exe").wstring(),
                                 std::wstring(row.target.begin(), row.target.end()));
    ASSERT_TRUE(process) << process.error().Message();
    ASSERT_EQ(WaitForSingleObject(*process, 20000), WAIT_OBJECT_0);
    CloseHandle(*process);
    EXPECT_EQ(ReadFile(dir / "args.txt").value_or("<none>"), row.got + "\n");
  }
}

// Another process's command line, read from its process record as the
// system keeps it (the process's environment block, 64-bit layout).
std::wstring CommandLineOf(HANDLE process) {
  using Query = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  // Through void*: a function pointer of one type to another of a different
  // one is what the compiler would warn of.
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  struct Basic {
    LONG exit;
    PVOID peb;
    ULONG_PTR affinity;
    LONG priority;
    ULONG_PTR pid, parent;
  } basic{};
  ULONG n = 0;
  if (query == nullptr || query(process, 0, &basic, sizeof basic, &n) != 0) return L"<no record>";
  auto read = [&](const void* at, void* to, size_t size) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, at, to, size, &got) && got == size;
  };
  PVOID params = nullptr;  // the process parameters, 0x20 into the block
  if (!read(static_cast<const char*>(basic.peb) + 0x20, &params, sizeof params))
    return L"<no block>";
  struct {
    USHORT length, capacity;
    PWSTR buffer;
  } line{};  // the command line, 0x70 into the parameters
  if (!read(static_cast<const char*>(params) + 0x70, &line, sizeof line)) return L"<no line>";
  std::wstring text(line.length / sizeof(wchar_t), L'\0');
  if (!read(line.buffer, text.data(), line.length)) return L"<unreadable>";
  return text;
}

std::string Narrow(const std::wstring& w) {
  return Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

// The desktop starts Explorer from the Windows folder (not the shell's
// "open", which an app raised to administrator would open raised) with the
// target as its one argument, and the app's end does not wait for Explorer
// to close.
TEST(DesktopWinTest, OpenStartsExplorerFromTheWindowsFolder) {
  Tasks tasks;
  Opener open = SystemOpener(tasks);
  testing::TempDir dir;
  ASSERT_TRUE(open(PathText(dir.Path())));
  wchar_t windows[MAX_PATH];
  UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::wstring want = std::wstring(windows, n);
  if (want.back() != L'\\') want += L'\\';
  want += L"explorer.exe";
  // Our child: Explorer from the Windows folder, the folder its argument.
  DWORD child = 0;
  for (int i = 0; i < 200 && child == 0; ++i) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
      if (e.th32ParentProcessID == GetCurrentProcessId()) child = e.th32ProcessID;
    }
    CloseHandle(snap);
    if (child == 0) std::this_thread::sleep_for(25ms);
  }
  ASSERT_NE(child, 0u) << "nothing was started";
  HANDLE h =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, child);
  ASSERT_NE(h, nullptr);
  std::wstring folder = dir.Path().wstring();
  EXPECT_EQ(Narrow(CommandLineOf(h)), Narrow(L"\"" + want + L"\" \"" + folder + L"\""));
  EXPECT_TRUE(tasks.Shutdown(5000ms)) << "the app's end waited for Explorer";
  TerminateProcess(h, 0);
  CloseHandle(h);
}

}  // namespace
}  // namespace vantor::shell
