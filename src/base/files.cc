#include "base/files.h"

namespace vantor {

Result<void> AppendFile::AppendLine(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) {
    return Errorf("append %s: line contains a newline", PathText(path_).c_str());
  }
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  return Write(buf);
}

}  // namespace vantor
