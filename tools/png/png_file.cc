#include "tools/png/png_file.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace vantor::tools {

Result<Image> ReadPng(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    return Errorf("reading %s: %s", path.c_str(), png.message);
  }
  png.format = PNG_FORMAT_RGBA;
  Image out(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, out.Pixels().data(),
                             static_cast<png_int_32>(out.Stride()), nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return Errorf("reading %s: %s", path.c_str(), message.c_str());
  }
  return out;
}

Result<void> WritePng(const std::string& path, const ImageView& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width());
  png.height = static_cast<png_uint_32>(image.Height());
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.Row(0),
                               static_cast<png_int_32>(image.Stride()), nullptr)) {
    return Errorf("writing %s: %s", path.c_str(), png.message);
  }
  return Ok();
}

}  // namespace vantor::tools
