// The general calls' Windows desktop on a real (hidden) window under Wine:
// the clipboard and the always-on-top band.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/utf.h"

#include "shell/desktop.h"
#include "support/hidden_window_win.h"

namespace vantor::shell {
namespace {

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

TEST(DesktopWinTest, Clipboard) {
  HiddenWindow window;
  Tasks tasks;
  auto desktop = NewDesktop(window, tasks);
  // Wine lets a second opener of the same process in at once, so the retries
  // while another program holds the clipboard cannot be shown here.
  for (std::string text : {"Olá, área de transferência 🎯", "", "linha 1\r\nlinha 2"}) {
    auto result = desktop->WriteClipboard(text);
    ASSERT_TRUE(result) << result.error().Message();
    std::u16string want = Utf8ToUtf16(text);
    EXPECT_EQ(ReadClipboard(), std::wstring(want.begin(), want.end()));
    // What the app copies (a code, an e-mail) stays out of the history.
    if (!text.empty()) {
      ASSERT_TRUE(OpenClipboard(nullptr));
      EXPECT_TRUE(IsClipboardFormatAvailable(
          RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")));
      EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"CanIncludeInClipboardHistory")));
      CloseClipboard();
    }
  }
}

TEST(DesktopWinTest, OnTopKeepsPlaceAndSize) {
  HiddenWindow window;
  Tasks tasks;
  auto desktop = NewDesktop(window, tasks);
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

}  // namespace
}  // namespace vantor::shell
