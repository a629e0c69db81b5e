#include "capture/capture.h"

#include <turbojpeg.h>

#include <algorithm>

namespace vantor::capture {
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
    if (IsBlank(img.View())) return ErrBlankCapture;
    return img;
  }

 private:
  std::shared_ptr<desktop::Pointer> pointer_;
  capture::Capturer capturer_;
};

}  // namespace

std::shared_ptr<desktop::Looker> NewLooker(std::shared_ptr<desktop::Pointer> pointer) {
  return std::make_shared<ClientLooker>(std::move(pointer));
}

Method Capturer::Preferred() const {
  std::lock_guard lock(mu_);
  return preferred_.empty() ? kScreen : preferred_;
}

Result<Image> Capturer::Capture(desktop::Window w, const Rect& area) {
  return CapturePart(w, area, {0, 0, area.width, area.height});
}

Result<Image> Capturer::CapturePart(desktop::Window w, const Rect& area, const Rect& part) {
  Method first = Preferred();
  Method second = first == kWindow ? kScreen : kWindow;
  auto a = GrabPart(w, area, part, first);
  if (a && !IsBlank(a->View())) return a;
  auto b = GrabPart(w, area, part, second);
  if (b && !IsBlank(b->View())) {
    std::lock_guard lock(mu_);
    preferred_ = second;
    return b;
  }
  return a;
}

std::vector<Probe> Capturer::Diagnose(desktop::Window w, const Rect& area) {
  std::vector<Probe> out;
  for (const Method& m : {kScreen, kWindow}) {
    Probe p;
    p.method = m;
    auto start = std::chrono::steady_clock::now();
    auto img = Grab(w, area, m);
    p.took = std::chrono::steady_clock::now() - start;
    if (!img) {
      p.error = img.error().Message();
    } else {
      p.blank = IsBlank(img->View());
      p.snapshot = std::move(*img);
    }
    out.push_back(std::move(p));
  }
  return out;
}

Result<Image> Grab(desktop::Window w, const Rect& area, const Method& method) {
  return GrabPart(w, area, {0, 0, area.width, area.height}, method);
}

void ScaleBilinear(const ImageView& src, Image& dst) {
  if (src.empty() || dst.empty()) return;
  // 16.16 fixed point: source position of each target pixel's centre.
  const int64_t sx = (static_cast<int64_t>(src.Width()) << 16) / dst.Width();
  const int64_t sy = (static_cast<int64_t>(src.Height()) << 16) / dst.Height();
  for (int y = 0; y < dst.Height(); ++y) {
    int64_t fy = std::max<int64_t>(0, y * sy + sy / 2 - (1 << 15));
    int y0 = std::min(static_cast<int>(fy >> 16), src.Height() - 1);
    int y1 = std::min(y0 + 1, src.Height() - 1);
    uint32_t wy = static_cast<uint32_t>((fy >> 8) & 0xff);
    const uint8_t* r0 = src.Row(y0);
    const uint8_t* r1 = src.Row(y1);
    uint8_t* out = dst.Row(y);
    for (int x = 0; x < dst.Width(); ++x, out += 4) {
      int64_t fx = std::max<int64_t>(0, x * sx + sx / 2 - (1 << 15));
      int x0 = std::min(static_cast<int>(fx >> 16), src.Width() - 1);
      int x1 = std::min(x0 + 1, src.Width() - 1);
      uint32_t wx = static_cast<uint32_t>((fx >> 8) & 0xff);
      for (int c = 0; c < 4; ++c) {
        uint32_t top = r0[x0 * 4 + c] * (256 - wx) + r0[x1 * 4 + c] * wx;
        uint32_t bottom = r1[x0 * 4 + c] * (256 - wx) + r1[x1 * 4 + c] * wx;
        out[c] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy) >> 16);
      }
    }
  }
}

Result<Preview> NewPreview(const ImageView& image, int max_width) {
  if (image.empty()) return Errorf("empty image");
  Preview p;
  Image shrunk;
  ImageView src = image;
  if (max_width > 0 && image.Width() > max_width) {
    p.scale = static_cast<double>(max_width) / image.Width();
    int h = std::max(1, static_cast<int>(image.Height() * p.scale + 0.5));
    shrunk = Image(max_width, h);
    ScaleBilinear(image, shrunk);
    src = shrunk.View();
  }
  tjhandle tj = tjInitCompress();
  if (tj == nullptr) return Errorf("JPEG encoder: %s", tjGetErrorStr());
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, src.Row(0), src.Width(), static_cast<int>(src.Stride()), src.Height(),
                       TJPF_RGBA, &buf, &size, TJSAMP_420, 82, 0);
  if (rc != 0) {
    std::string why = tjGetErrorStr2(tj);
    tjDestroy(tj);
    return Errorf("JPEG encoder: %s", why.c_str());
  }
  p.jpeg.assign(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return p;
}

}  // namespace vantor::capture
