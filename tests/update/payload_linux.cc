// The program the kill test updates: prints the tag appended to its own file
// ("old" or "new"), so a run tells which program is at the executable's
// path. A file cut anywhere before its end prints no tag.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main() {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  std::string self((std::istreambuf_iterator<char>(f)), {});
  const std::string mark = "\nvantor-payload:";
  size_t at = self.rfind(mark);
  if (at == std::string::npos) return 3;
  std::fputs(self.substr(at + mark.size()).c_str(), stdout);
  return 0;
}
