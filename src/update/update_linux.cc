#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/files.h"
#include "update/platform.h"
#include "update/update.h"

extern char** environ;

namespace vantor::update {
namespace platform {

class OutFile {
 public:
  explicit OutFile(int fd) : fd(fd) {}
  int fd;
};

void OutFileClose::operator()(OutFile* file) const {
  if (file->fd >= 0) ::close(file->fd);
  delete file;
}

Result<OutFilePtr> CreateExecutableFile(const std::filesystem::path& path) {
  // Never written through: a leftover goes, and one put back before the
  // creation is refused by O_EXCL (a link too).
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Errorf("remove %s: %s", path.c_str(), strerror(errno));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return Errorf("open %s: %s", path.c_str(), strerror(errno));
  return OutFilePtr(new OutFile(fd));
}

class HeldFile {
 public:
  explicit HeldFile(int fd) : fd(fd) {}
  int fd;
};

void HeldFileClose::operator()(HeldFile* file) const {
  ::close(file->fd);
  delete file;
}

Result<HeldFilePtr> Hold(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Wrapf(ErrNotExist, "open %s", path.c_str());
    return Errorf("open %s: %s", path.c_str(), strerror(errno));
  }
  return HeldFilePtr(new HeldFile(fd));
}

Result<size_t> Read(HeldFile& file, std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(file.fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Errorf("read: %s", strerror(errno));
  }
}

bool SameFile(HeldFile& file, const std::filesystem::path& path) {
  struct stat held{}, named{};
  if (::fstat(file.fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Result<void> WriteAll(OutFile& file, std::string_view data, size_t& written) {
  while (written < data.size()) {
    ssize_t n = ::write(file.fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("write: %s", strerror(errno));
    }
    written += static_cast<size_t>(n);
  }
  return Ok();
}

Result<void> Sync(OutFile& file) {
  if (::fsync(file.fd) != 0) return Errorf("sync: %s", strerror(errno));
  return Ok();
}

Result<void> Close(OutFilePtr file) {
  int fd = std::exchange(file->fd, -1);
  if (::close(fd) != 0) return Errorf("close: %s", strerror(errno));
  return Ok();
}

Result<void> Swap(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                  const std::filesystem::path& old) {
  // A rename replaces the name of a running program in one step, so the
  // executable's path never goes without a whole program: killed or cut off
  // at any point, the next start finds the old one or the new one. The old
  // file stays reachable as `old` through a second link, for the clean-up.
  ::unlink(old.c_str());
  bool linked = ::link(executable.c_str(), old.c_str()) == 0;
  if (auto moved = MoveOver(fresh, executable); !moved) {
    if (linked) ::unlink(old.c_str());
    return moved;
  }
  // The swap is done either way: a folder that cannot be flushed only leaves
  // the rename to the system's own schedule.
  (void)SyncFolder(executable.parent_path());
  return Ok();
}

bool PackagedInstall(const std::filesystem::path& executable) {
  // The package manager owns what it put under /usr and updates it itself.
  return executable.string().starts_with("/usr/");
}

}  // namespace platform

Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Errorf("finding the executable: %s", ec.message().c_str());
  return path;
}

Result<void> Reopen(const std::filesystem::path& executable) {
  // Our own arguments, as the kernel keeps them: NUL-terminated, the
  // program's name first.
  ASSIGN_OR_RETURN(std::string cmdline, ReadFile("/proc/self/cmdline"));
  std::vector<std::string> args;
  for (size_t start = 0; start < cmdline.size();) {
    size_t end = cmdline.find('\0', start);
    if (end == cmdline.npos) end = cmdline.size();
    args.emplace_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  std::string program = executable.string();
  std::vector<char*> argv{program.data()};
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Errorf("starting %s: %s", program.c_str(), strerror(rc));
  return Ok();
}

}  // namespace vantor::update
