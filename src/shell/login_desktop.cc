#include "shell/login_desktop.h"

#include "base/image.h"
#include "capture/capture.h"
#include "typer/desktop.h"
#include "typer/run.h"

namespace vantor::shell {
namespace {

// Every operation of the system desktop unchanged, plus Look through a
// capturer of its own (whose remembered method serves the login only).
class LoginDesktop final : public typer::ClickWatcher,
                           public typer::ElevationChecker,
                           public typer::LayoutScaler,
                           public typer::Looker {
 public:
  explicit LoginDesktop(typer::SystemDesktop system)
      : d_(std::move(system.desktop)),
        elevation_(std::move(system.elevation)),
        layout_(std::move(system.layout)) {}

  Result<void> Copy() override { return d_->Copy(); }
  Result<desktop::Window> FindWindow(const clients::Profile& p) override { return d_->FindWindow(p); }
  Result<void> Focus(desktop::Window w) override { return d_->Focus(w); }
  desktop::Window Foreground() override { return d_->Foreground(); }
  Result<void> Press(typer::Key k) override { return d_->Press(k); }
  Result<std::string> ReadClipboard() override { return d_->ReadClipboard(); }
  Result<void> SelectAll() override { return d_->SelectAll(); }
  Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    return d_->Sleep(ctx, d);
  }
  std::string Title(desktop::Window w) override { return d_->Title(w); }
  Result<void> TypeText(std::string_view text) override { return d_->TypeText(text); }
  Result<void> WriteClipboard(std::string_view text) override { return d_->WriteClipboard(text); }
  bool ClipboardSecret() override { return d_->ClipboardSecret(); }
  bool KeysReach(desktop::Window w) override { return d_->KeysReach(w); }
  bool ModifiersHeld() override { return d_->ModifiersHeld(); }
  void EndTyping() override { d_->EndTyping(); }
  Result<void> Click(int x, int y) override { return d_->Click(x, y); }
  Result<Rect> ClientRect(desktop::Window w) override { return d_->ClientRect(w); }
  Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout) override {
    return d_->WaitClick(ctx, timeout);
  }

  bool Elevated(desktop::Window w) override { return elevation_->Elevated(w); }
  double LayoutScale(desktop::Window w) override { return layout_->LayoutScale(w); }

  Result<Image> Look(desktop::Window w) override {
    ASSIGN_OR_RETURN(Rect area, d_->ClientRect(w));
    // Corners in order, whatever way round the system gave them.
    if (area.width < 0) {
      area.x += area.width;
      area.width = -area.width;
    }
    if (area.height < 0) {
      area.y += area.height;
      area.height = -area.height;
    }
    ASSIGN_OR_RETURN(Image img, capturer_.Capture(w, area));
    if (IsBlank(img.View())) return ErrBlank;
    return img;
  }

  static inline const Error ErrBlank = NewSentinel("client capture is blank");

 private:
  std::shared_ptr<typer::ClickWatcher> d_;
  std::shared_ptr<typer::ElevationChecker> elevation_;
  std::shared_ptr<typer::LayoutScaler> layout_;
  capture::Capturer capturer_;
};

}  // namespace

std::shared_ptr<typer::ClickWatcher> NewLoginDesktop(const typer::SystemDesktop& system) {
  return std::make_shared<LoginDesktop>(system);
}

std::shared_ptr<typer::Runner> NewLoginRunner(const typer::SystemDesktop& system) {
  return std::make_shared<typer::DesktopRunner>(NewLoginDesktop(system));
}

}  // namespace vantor::shell
