// Loaded into the kill test's helper (LD_PRELOAD): every rename, link and
// flush takes a few milliseconds, as on a slow or busy disk, so that kills at
// random moments also land between two of them, where a swap that is not one
// step would leave no program behind. With SLOW_DISK_LOG naming a file, each
// of them is also written there as a line ("fsync PATH", "rename FROM TO",
// "link FROM TO"), in the order they reached the disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void Pause() {
  timespec t{0, 3 * 1000 * 1000};
  nanosleep(&t, nullptr);
}

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}

std::string Absolute(const char* path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "/" + path;
}

void Log(const std::string& line) {
  const char* file = std::getenv("SLOW_DISK_LOG");
  if (file == nullptr) return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  Pause();
  int r = next(from, to);
  if (r == 0) Log("rename " + Absolute(from) + " " + Absolute(to));
  return r;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  Pause();
  int r = next(from_dir, from, to_dir, to);
  if (r == 0) Log(std::string("renameat ") + from + " " + to);
  return r;
}

int link(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("link");
  Pause();
  int r = next(from, to);
  if (r == 0) Log("link " + Absolute(from) + " " + Absolute(to));
  return r;
}

int fsync(int fd) {
  static auto next = Next<int (*)(int)>("fsync");
  Pause();
  int r = next(fd);
  if (r == 0) Log("fsync " + PathOf(fd));
  return r;
}

int fdatasync(int fd) {
  static auto next = Next<int (*)(int)>("fdatasync");
  Pause();
  int r = next(fd);
  if (r == 0) Log("fsync " + PathOf(fd));
  return r;
}

}  // extern "C"
