#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "base/utf.h"
#include "base/win32.h"

namespace vantor {
namespace {

// Closes a file handle on every path out of the function that opened it.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(FileHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  FileHandle& operator=(FileHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void Reset() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

Error SysError(const char* op, const std::filesystem::path& path, DWORD code) {
  std::string where = Format("%s %s", op, PathText(path).c_str());
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return Wrap(ErrNotExist, where);
  }
  return WinError(where.c_str(), code);
}

Result<void> WriteAll(HANDLE h, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) {
      return SysError("write", path, GetLastError());
    }
    data.remove_prefix(written);
  }
  return Ok();
}

// How long a rename waits for another program to let go of a file, and how
// often it tries meanwhile: virus scanners and indexers open fresh files for
// a moment, without sharing, and on a busy machine that moment runs long.
constexpr auto kRenameWait = std::chrono::seconds(5);
constexpr auto kRenamePause = std::chrono::milliseconds(25);

// How many fresh names a write tries before it gives up: a collision of
// 64 random bits means something is planting names.
constexpr int kTempTries = 8;

bool HeldByAnother(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED;
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  auto w = path.wstring();
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

Result<std::string> ReadFile(const std::filesystem::path& path) {
  // Sharing delete too: a reader must not be why a rename over the file
  // (ours, or an update's) fails.
  FileHandle h(CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return SysError("open", path, GetLastError());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
      return SysError("read", path, GetLastError());
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Result<void> MakeDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return Ok();
  DWORD attrs = GetFileAttributesW(dir.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Ok();
    return Errorf("mkdir %s: not a directory", PathText(dir).c_str());
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    RETURN_IF_ERROR(MakeDirs(dir.parent_path()));
  }
  // The profile folders already limit access to their user; new folders
  // inherit that.
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return SysError("mkdir", dir, GetLastError());
  }
  return Ok();
}

std::filesystem::path TempSibling(const std::filesystem::path& target) {
  using GenRandomFn = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
  constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
  static const auto gen =
      reinterpret_cast<GenRandomFn>(SystemProc(L"bcrypt.dll", "BCryptGenRandom"));
  uint64_t r = 0;
  if (gen == nullptr ||
      gen(nullptr, reinterpret_cast<PUCHAR>(&r), sizeof r, kSystemPreferredRng) != 0) {
    // The process, a counter and the clock still make a name no other live
    // writer has.
    static std::atomic<uint64_t> counter{0};
    r = (uint64_t{GetCurrentProcessId()} << 32) ^ counter.fetch_add(1) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::filesystem::path tmp = target;
  tmp += Format(".%016llx.tmp", static_cast<unsigned long long>(r));
  return tmp;
}

Result<void> WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
  RETURN_IF_ERROR(MakeDirs(path.parent_path()));
  std::filesystem::path tmp;
  {
    // A name of this write's own, made here and nowhere else: CREATE_NEW
    // refuses a file already by that name (another writer's, or one
    // planted), and a link by that name is the link itself, never its
    // target.
    FileHandle h(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < kTempTries && !h.valid(); ++attempt) {
      tmp = TempSibling(path);
      h = FileHandle(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      DWORD code = GetLastError();
      if (!h.valid() && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
        return SysError("open", tmp, code);
      }
    }
    if (!h.valid()) return SysError("open", tmp, ERROR_FILE_EXISTS);
    auto w = WriteAll(h.get(), data, tmp);
    if (w && !FlushFileBuffers(h.get())) w = SysError("sync", tmp, GetLastError());
    if (!w) {
      h.Reset();
      DeleteFileW(tmp.c_str());
      return w;
    }
  }
  if (auto moved = MoveOver(tmp, path); !moved) {
    DeleteFileW(tmp.c_str());
    return moved;
  }
  return Ok();
}

Result<void> MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  DWORD code = 0;
  const auto give_up = std::chrono::steady_clock::now() + kRenameWait;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Ok();
    }
    code = GetLastError();
    if (!HeldByAnother(code) || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(kRenamePause);
  }
  return SysError("rename", from, code);
}

Result<void> SyncFolder(const std::filesystem::path&) { return Ok(); }

struct AppendFile::Handle {
  FileHandle h;
};

Result<AppendFile> AppendFile::Open(const std::filesystem::path& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
  // current end of the file, as O_APPEND does.
  FileHandle h(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return SysError("open", path, GetLastError());
  return AppendFile(path, std::make_shared<Handle>(Handle{std::move(h)}));
}

Result<void> AppendFile::Write(std::string_view bytes) {
  if (!handle_ || !handle_->h.valid()) return SysError("append", path_, ERROR_INVALID_HANDLE);
  return WriteAll(handle_->h.get(), bytes, path_);
}

Result<void> AppendFile::Close() {
  if (!handle_ || !handle_->h.valid()) return SysError("close", path_, ERROR_INVALID_PARAMETER);
  HANDLE h = handle_->h.release();
  if (!CloseHandle(h)) return SysError("close", path_, GetLastError());
  return Ok();
}

}  // namespace vantor
