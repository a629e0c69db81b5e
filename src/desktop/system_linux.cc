// The desktop on X11, put together from its parts: the window queries and the
// input on the login's connection, the clipboard on a connection and a
// thread of its own.
#include <X11/extensions/XTest.h>

#include <memory>

#include "desktop/system_linux.h"

namespace vantor::desktop {
namespace {

using x11::DisplayPtr;
using x11::Role;

class SystemDesktop final : public Desktop, public Pointer {
 public:
  explicit SystemDesktop(DisplayPtr input, DisplayPtr clipboard)
      : conn_(std::move(input)), windows_(conn_), input_(conn_), clipboard_(std::move(clipboard)) {}

  Result<void> Copy() override { return input_.Copy(); }
  Result<Window> FindWindow(const clients::Profile& profile) override {
    return windows_.FindWindow(profile);
  }
  Result<void> Focus(Window w) override { return windows_.Focus(w); }
  Window Foreground() override { return windows_.Foreground(); }
  Result<void> Press(Key k) override { return input_.Press(k); }
  Result<std::string> ReadClipboard() override { return clipboard_.Read(); }
  Result<void> SelectAll() override { return input_.SelectAll(); }
  Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    return ctx.Wait(d);
  }
  std::string Title(Window w) override { return windows_.Title(w); }
  Result<void> TypeText(std::string_view text) override { return input_.TypeText(text); }
  Result<void> WriteClipboard(std::string_view text) override { return clipboard_.Write(text); }
  Result<void> BlankClipboard() override { return clipboard_.Blank(); }
  Result<std::string> TakeClipboard(const Context& ctx, std::chrono::milliseconds within) override {
    return clipboard_.Take(ctx, within);
  }
  bool ClipboardSecret() override { return clipboard_.Secret(); }
  bool KeysReach(Window w) override { return windows_.KeysReach(w); }
  bool ModifiersHeld() override { return input_.ModifiersHeld(); }
  void EndTyping() override { input_.EndTyping(); }

  Result<void> Click(int x, int y) override { return input_.Click(x, y); }
  Result<Rect> ClientRect(Window w) override { return windows_.ClientRect(w); }

  x11::Windows& WindowsPart() { return windows_; }
  x11::Input& InputPart() { return input_; }

 private:
  x11::InputConnection conn_;
  x11::Windows windows_;
  x11::Input input_;
  x11::Clipboard clipboard_;
};

}  // namespace

Result<Parts> OpenSystemDesktop() {
  // Two connections: the clipboard's answers to other programs must not wait
  // behind a login's typing.
  DisplayPtr input = x11::OpenDisplay(Role::kInput);
  DisplayPtr clipboard = x11::OpenDisplay(Role::kClipboard);
  if (!input || !clipboard) return Errorf("cannot open the X display");
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(input.get(), &ev, &err, &major, &minor)) {
    return Errorf("the X server lacks the XTEST extension");
  }
  auto system = std::make_shared<SystemDesktop>(std::move(input), std::move(clipboard));
  // The abilities of its parts, each kept alive by the whole.
  std::shared_ptr<x11::Windows> windows(system, &system->WindowsPart());
  std::shared_ptr<x11::Input> in(system, &system->InputPart());
  return Parts{.desktop = system,
               .pointer = system,
               .watcher = in,
               .looker = nullptr,
               .elevation = windows,
               .layout = windows,
               .affinity = nullptr};
}

}  // namespace vantor::desktop
