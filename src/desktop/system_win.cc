// The desktop on Win32, put together from its parts. The system keeps all
// their state, so one object serves every thread. No <windows.h> here: its
// FindWindow macro would rename the method below.
#include <memory>

#include "desktop/system_win.h"

namespace vantor::desktop {
namespace {

class SystemDesktop final : public Desktop,
                            public Pointer,
                            public ClickWatcher,
                            public ElevationChecker,
                            public LayoutScaler,
                            public DisplayAffinity {
 public:
  Result<void> Copy() override { return win32::Chord('C'); }
  Result<Window> FindWindow(const clients::Profile& profile) override {
    return win32::FindClientWindow(profile);
  }
  Result<void> Focus(Window w) override { return win32::FocusWindow(w); }
  Window Foreground() override { return win32::ForegroundWindow(); }
  Result<void> Press(Key k) override { return win32::Press(k); }
  Result<std::string> ReadClipboard() override { return win32::ReadClipboard(); }
  Result<void> SelectAll() override { return win32::Chord('A'); }
  Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    return ctx.Wait(d);
  }
  std::string Title(Window w) override { return win32::WindowTitle(w); }
  Result<void> TypeText(std::string_view text) override { return win32::TypeText(text); }
  Result<void> WriteClipboard(std::string_view text) override {
    return win32::WriteClipboard(text);
  }
  Result<void> BlankClipboard() override { return win32::BlankClipboard(); }
  Result<std::string> TakeClipboard(const Context& ctx, std::chrono::milliseconds within) override {
    return win32::TakeClipboard(ctx, within);
  }
  bool ClipboardSecret() override { return win32::ClipboardSecret(); }
  bool KeysReach(Window w) override { return win32::KeysReach(w); }
  bool ModifiersHeld() override { return win32::ModifiersHeld(); }
  // Unicode input changes nothing in the system's keyboard layout.
  void EndTyping() override {}

  Result<void> Click(int x, int y) override { return win32::Click(x, y); }
  Result<Rect> ClientRect(Window w) override { return win32::ClientArea(w); }
  Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout) override {
    return win32::WaitClick(ctx, timeout);
  }
  bool Elevated(Window w) override { return win32::Elevated(w); }
  double LayoutScale(Window w) override { return win32::LayoutScale(w); }
  double DpiScale(Window w) override { return win32::DpiScale(w); }
  Result<uint32_t> Affinity(Window w) override { return win32::Affinity(w); }
};

}  // namespace

Result<Parts> OpenSystemDesktop() {
  RETURN_IF_ERROR(win32::Bound());
  auto system = std::make_shared<SystemDesktop>();
  return Parts{.desktop = system,
               .pointer = system,
               .watcher = system,
               .looker = nullptr,
               .elevation = system,
               .layout = system,
               .affinity = system};
}

}  // namespace vantor::desktop
