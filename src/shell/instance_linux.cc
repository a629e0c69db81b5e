// The one instance on Linux: a lock file and a Unix socket in the settings
// folder (see instance.h), the socket watched on GLib's main loop, which is
// the UI thread's. Packages: libglib2.0 (through WebKitGTK).
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "shell/instance.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// How long a later start looks for the first's socket: the first makes it
// right after taking the lock, so only a first that is stuck takes longer.
constexpr auto kFindFirst = 5s;
constexpr auto kRetry = 50ms;

// The socket's address through the folder's descriptor: the settings
// folder's own path may be longer than an address can hold.
bool Address(int dir_fd, const std::string& name, sockaddr_un& out) {
  out = {};
  out.sun_family = AF_UNIX;
  std::string path = Format("/proc/self/fd/%d/%s", dir_fd, name.c_str());
  if (path.size() >= sizeof out.sun_path) return false;
  std::memcpy(out.sun_path, path.c_str(), path.size() + 1);
  return true;
}

class LinuxInstance final : public Instance {
 public:
  LinuxInstance(int dir_fd, int lock_fd, std::string socket_name)
      : dir_fd_(dir_fd), lock_fd_(lock_fd), socket_name_(std::move(socket_name)) {}

  ~LinuxInstance() override {
    if (watch_ != 0) g_source_remove(watch_);
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
      // Still under the lock: no later first has made its own yet.
      ::unlinkat(dir_fd_, socket_name_.c_str(), 0);
    }
    ::close(dir_fd_);
    ::close(lock_fd_);  // lets go of the lock
  }

  void OnShow(std::function<void()> show) override { show_ = std::move(show); }

  // Listens for later starts. Under the lock, so a socket left by a first
  // that died is ours to replace.
  Result<void> Listen() {
    sockaddr_un addr{};
    if (!Address(dir_fd_, socket_name_, addr)) return Errorf("instance socket: address too long");
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return Errorf("instance socket: %s", strerror(errno));
    ::unlinkat(dir_fd_, socket_name_.c_str(), 0);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
      return Errorf("instance socket: %s", strerror(errno));
    }
    watch_ = g_unix_fd_add(listen_fd_, G_IO_IN, OnKnock, this);
    return Ok();
  }

 private:
  // A later start connected: that alone is its request. Only this user's
  // own processes count.
  static gboolean OnKnock(gint fd, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<LinuxInstance*>(self_ptr);
    bool asked = false;
    for (;;) {
      int conn = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (conn < 0) break;
      ucred peer{};
      socklen_t len = sizeof peer;
      if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid()) {
        asked = true;
      }
      ::close(conn);
    }
    if (asked && self->show_) self->show_();
    return G_SOURCE_CONTINUE;
  }

  int dir_fd_;
  int lock_fd_;
  std::string socket_name_;
  int listen_fd_ = -1;
  guint watch_ = 0;
  std::function<void()> show_;
};

// Connects to the first's socket: the knock itself is the request.
bool Knock(int dir_fd, const std::string& socket_name) {
  sockaddr_un addr{};
  if (!Address(dir_fd, socket_name, addr)) return false;
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  bool reached = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return reached;
}

}  // namespace

Result<std::unique_ptr<Instance>> ClaimInstance(const std::filesystem::path& folder, bool raised) {
  RETURN_IF_ERROR(MakeDirs(folder));
  const std::string base = raised ? "instance-raised" : "instance";
  int dir_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return Errorf("instance: %s: %s", folder.c_str(), strerror(errno));
  int lock_fd =
      ::openat(dir_fd, (base + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    int err = errno;
    ::close(dir_fd);
    return Errorf("instance lock: %s", strerror(err));
  }
  const std::string socket_name = base + ".socket";
  auto deadline = std::chrono::steady_clock::now() + kFindFirst;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto first = std::make_unique<LinuxInstance>(dir_fd, lock_fd, socket_name);
      RETURN_IF_ERROR(first->Listen());
      return std::unique_ptr<Instance>(std::move(first));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int err = errno;
      ::close(lock_fd);
      ::close(dir_fd);
      return Errorf("instance lock: %s", strerror(err));
    }
    // Another copy holds it. Its socket follows the lock at once; a first
    // that ends meanwhile lets the lock go, and this one takes it above.
    if (Knock(dir_fd, socket_name) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(kRetry);
  }
  ::close(lock_fd);
  ::close(dir_fd);
  return std::unique_ptr<Instance>();
}

}  // namespace vantor::shell
