// PNG files to and from RGBA images, for the command-line tools.
#ifndef VANTOR_TOOLS_PNG_PNG_FILE_H_
#define VANTOR_TOOLS_PNG_PNG_FILE_H_

#include <string>

#include "base/error.h"
#include "base/image.h"

namespace vantor::tools {

Result<Image> ReadPng(const std::string& path);
Result<void> WritePng(const std::string& path, const ImageView& image);

}  // namespace vantor::tools

#endif  // VANTOR_TOOLS_PNG_PNG_FILE_H_
