#include "base/files.h"

#include <system_error>

#include "base/strings.h"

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

Result<std::filesystem::path> MoveAsideDamaged(const std::filesystem::path& path, WallTime now) {
  // "YYYY-MM-DDTHH:MM:SS..." in local time, down to its digits.
  std::string t = FormatTime(now);
  if (t.size() < 19)
    return Errorf("setting %s aside: no time to name it by", PathText(path).c_str());
  std::string stamp = t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "-" + t.substr(11, 2) +
                      t.substr(14, 2) + t.substr(17, 2);
  std::filesystem::path aside = path;
  aside += ".damaged-" + stamp;
  std::error_code ec;
  // A second damaged file within the same second must not replace the first.
  for (int n = 2; std::filesystem::exists(aside, ec) || ec; ++n) {
    if (n > 100) return Errorf("setting %s aside: no free name", PathText(path).c_str());
    aside = path;
    aside += ".damaged-" + stamp + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    return Errorf("setting %s aside: %s", PathText(path).c_str(), ec.message().c_str());
  }
  return aside;
}

}  // namespace vantor
