// RGBA images (8 bits per channel, rows top to bottom) and cropped views of
// them, shared by capture, the analyser reader and the HUD renderer.
#ifndef VANTOR_BASE_IMAGE_H_
#define VANTOR_BASE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/geometry.h"

namespace vantor {

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Pixel&) const = default;
};

// A read-only window onto pixels owned elsewhere. Cheap to copy; valid while
// the owner lives and is not resized.
class ImageView {
 public:
  ImageView() = default;
  ImageView(const uint8_t* data, int width, int height, size_t stride)
      : data_(data), width_(width), height_(height), stride_(stride) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Stride() const { return stride_; }  // bytes from one row to the next
  bool empty() const { return width_ <= 0 || height_ <= 0; }

  const uint8_t* Row(int y) const { return data_ + static_cast<size_t>(y) * stride_; }
  Pixel At(int x, int y) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // The part of this view inside r (clipped to the view's bounds).
  ImageView Crop(const Rect& r) const;

 private:
  const uint8_t* data_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  size_t stride_ = 0;
};

// The brightest a channel may be in a blank image.
inline constexpr int kBlankPeak = 24;

// True when no pixel has R, G or B above kBlankPeak: a black capture, or no
// pixels at all.
bool IsBlank(const ImageView& image);

// Hands out bytes that a vector's resize leaves as they were, not zeroed:
// a capture writes every pixel, and zeroing a frame first costs as much as
// a fifth of the capture.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  // The names the standard library calls.
  template <class U>
  void construct(U* p) noexcept {  // NOLINT(readability-identifier-naming)
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {  // NOLINT(readability-identifier-naming)
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// An owned RGBA image with tightly packed rows.
class Image {
 public:
  Image() = default;
  // A transparent black image; negative sizes are taken as zero.
  Image(int width, int height);
  // An image whose pixels are left unset, for a caller that writes every one.
  static Image Unfilled(int width, int height);
  // A copy of a view's pixels.
  static Image From(const ImageView& view);

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Stride() const { return static_cast<size_t>(width_) * 4; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }

  std::span<uint8_t> Pixels() { return pixels_; }
  std::span<const uint8_t> Pixels() const { return pixels_; }
  uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * Stride(); }

  Pixel At(int x, int y) const { return View().At(x, y); }
  void Set(int x, int y, Pixel p);
  void Fill(const Rect& r, Pixel p);

  ImageView View() const { return ImageView(pixels_.data(), width_, height_, Stride()); }
  ImageView Crop(const Rect& r) const { return View().Crop(r); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t, UnfilledAllocator<uint8_t>> pixels_;
};

}  // namespace vantor

#endif  // VANTOR_BASE_IMAGE_H_
