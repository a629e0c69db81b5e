#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "base/files.h"
#include "base/strings.h"

namespace vantor {
namespace {

// Closes a descriptor on every path out of the function that opened it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now and reports the close's own failure (it can carry a write error).
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// How many fresh names a write tries before it gives up: a collision of
// 64 random bits means something is planting names.
constexpr int kTempTries = 8;

Error SysError(const char* op, const std::filesystem::path& path, int err) {
  if (err == ENOENT) return Wrapf(ErrNotExist, "%s %s", op, path.c_str());
  return Errorf("%s %s: %s", op, path.c_str(), strerror(err));
}

Result<void> WriteAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace

std::string PathText(const std::filesystem::path& path) { return path.string(); }

Result<std::string> ReadFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return SysError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> MakeDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return Ok();
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Errorf("mkdir %s: not a directory", dir.c_str());
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    RETURN_IF_ERROR(MakeDirs(dir.parent_path()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return SysError("mkdir", dir, errno);
  return Ok();
}

std::filesystem::path TempSibling(const std::filesystem::path& target) {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    // Early in boot the pool may not be ready: the process, a counter and
    // the clock still make a name no other live writer has.
    static std::atomic<uint64_t> counter{0};
    r = (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^ counter.fetch_add(1) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::filesystem::path tmp = target;
  tmp += Format(".%016llx.tmp", static_cast<unsigned long long>(r));
  return tmp;
}

Result<void> WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
  RETURN_IF_ERROR(MakeDirs(path.parent_path()));
  // A name of this write's own, made here and nowhere else: O_EXCL refuses
  // a file or link already by that name (another writer's, or one planted),
  // and O_NOFOLLOW says so of the link too.
  std::filesystem::path tmp;
  Fd fd(-1);
  for (int attempt = 0; attempt < kTempTries && !fd.Valid(); ++attempt) {
    tmp = TempSibling(path);
    fd = Fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid() && errno != EEXIST) return SysError("open", tmp, errno);
  }
  if (!fd.Valid()) return SysError("open", tmp, EEXIST);
  if (auto w = WriteAll(fd.get(), data, tmp); !w) {
    ::unlink(tmp.c_str());
    return w;
  }
  // Without the flush a power cut after the rename can leave an empty file
  // in place of both versions.
  if (::fsync(fd.get()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return SysError("sync", tmp, err);
  }
  if (fd.Close() != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return SysError("close", tmp, err);
  }
  if (auto moved = MoveOver(tmp, path); !moved) {
    ::unlink(tmp.c_str());
    return moved;
  }
  // The rename is on disk only once the folder is: a power cut before that
  // can bring back the old file, or neither.
  return SyncFolder(path.parent_path());
}

Result<void> MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SysError("rename", from, errno);
  return Ok();
}

Result<void> SyncFolder(const std::filesystem::path& dir) {
  const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return SysError("open", folder, errno);
  if (::fsync(fd.get()) != 0) return SysError("sync", folder, errno);
  return Ok();
}

struct AppendFile::Handle {
  Fd fd;
};

Result<AppendFile> AppendFile::Open(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd.Valid()) return SysError("open", path, errno);
  return AppendFile(path, std::make_shared<Handle>(Handle{std::move(fd)}));
}

Result<void> AppendFile::Write(std::string_view bytes) {
  if (!handle_ || !handle_->fd.Valid()) return SysError("append", path_, EBADF);
  return WriteAll(handle_->fd.get(), bytes, path_);
}

Result<void> AppendFile::Close() {
  if (!handle_ || !handle_->fd.Valid()) return SysError("close", path_, EINVAL);
  if (handle_->fd.Close() != 0) return SysError("close", path_, errno);
  return Ok();
}

}  // namespace vantor
