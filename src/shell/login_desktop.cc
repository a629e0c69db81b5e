#include "shell/login_desktop.h"

#include "base/image.h"
#include "capture/capture.h"
#include "typer/run.h"

namespace vantor::shell {
namespace {

// The client area through a capturer of its own (whose remembered method
// serves the login only).
class ClientLooker final : public desktop::Looker {
 public:
  explicit ClientLooker(std::shared_ptr<desktop::Pointer> pointer) : pointer_(std::move(pointer)) {}

  Result<Image> Look(desktop::Window w) override {
    ASSIGN_OR_RETURN(Rect area, pointer_->ClientRect(w));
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
  std::shared_ptr<desktop::Pointer> pointer_;
  capture::Capturer capturer_;
};

}  // namespace

desktop::Parts LoginParts(const desktop::Parts& system) {
  desktop::Parts parts = system;
  if (system.pointer) parts.looker = std::make_shared<ClientLooker>(system.pointer);
  return parts;
}

std::shared_ptr<typer::Runner> NewLoginRunner(const desktop::Parts& system) {
  return std::make_shared<typer::DesktopRunner>(LoginParts(system));
}

}  // namespace vantor::shell
