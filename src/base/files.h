// Whole-file reads and crash-safe whole-file writes, plus an append-only line
// writer for journals.
#ifndef VANTOR_BASE_FILES_H_
#define VANTOR_BASE_FILES_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time_format.h"

namespace vantor {

inline const Error ErrNotExist = NewSentinel("file does not exist");

// The whole file. A missing file fails with an error that Is ErrNotExist.
// The file is read without keeping others from renaming or deleting it.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Creates the folder and its missing parents, owner-only (0700) where the
// platform has permissions.
Result<void> MakeDirs(const std::filesystem::path& dir);

// Replaces `path` with `data` so that a reader, or a crash at any moment,
// sees either the old complete file or the new one, and two writers at once
// (two copies of the program, two threads) each put a whole file in place:
// the parent folders are created (MakeDirs), the data goes to a temporary
// file of this write's own beside the target (TempSibling; owner read-write,
// created exclusively, never through a link), is flushed to disk, the
// temporary file is moved over the target (MoveOver) and the folder synced.
// A crash can leave that temporary file behind; nothing ever reads it.
Result<void> WriteFileAtomic(const std::filesystem::path& path, std::string_view data);

// A name beside `target` that no other write is using: `target` + "." + 16
// random hex digits + ".tmp". Whoever creates it does so exclusively (an
// existing file or link by that name is a collision: take another name).
std::filesystem::path TempSibling(const std::filesystem::path& target);

// What became, when a file was loaded, of one that did not hold what it
// should (MoveAsideDamaged).
enum class Damage {
  kNone = 1,
  kSetAside,  // moved aside; what it held starts empty
  kKept,      // could not be moved: it stays as it was and nothing is saved over it
};

// Moves a file that does not hold what it should (torn, or edited by hand)
// out of the way, whole, so that the program can start without it and no
// later save replaces it: to `path` + ".damaged-YYYYMMDD-HHMMSS" (the local
// time of `now`), with "-2", "-3"... after it when that name is taken.
// Answers where it went; an error when it could not be moved, and then it
// is where it was.
Result<std::filesystem::path> MoveAsideDamaged(const std::filesystem::path& path, WallTime now);

// Renames `from` to `to`, replacing `to` if it exists; the rename itself is
// atomic. On Windows it goes to the disk before returning (write-through) and
// is tried again for a moment while another program (a virus scanner, an
// indexer) holds one of the files. A missing `from` Is ErrNotExist.
Result<void> MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the folder's entries (files created, renamed or removed in it) as
// durable as the files' own data after a flush. Windows keeps entries with
// its write-through renames, so there it does nothing.
Result<void> SyncFolder(const std::filesystem::path& dir);

// Appends whole lines to a file that is only ever appended to. Each line is
// written with one system call, so a line is never interleaved with another
// writer's and a crash loses at most the line being written.
class AppendFile {
 public:
  // Opens (creating, owner read-write) the file; its folder must exist.
  static Result<AppendFile> Open(const std::filesystem::path& path);

  AppendFile(AppendFile&&) noexcept = default;
  AppendFile& operator=(AppendFile&&) noexcept = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() = default;

  // Writes `line` and a "\n". The line must not contain a newline. Fails
  // once the file is closed.
  Result<void> AppendLine(std::string_view line);
  // Closes the file now and reports the close's own failure; a second close
  // (or a close of a moved-from file) fails with the platform's
  // invalid-argument error.
  Result<void> Close();
  const std::filesystem::path& Path() const { return path_; }

 private:
  // The system's open file (files_linux.cc, files_win.cc).
  struct Handle;
  AppendFile(std::filesystem::path path, std::shared_ptr<Handle> handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  // Writes all of `bytes` with one system call: the system's half of
  // AppendLine.
  Result<void> Write(std::string_view bytes);
  std::filesystem::path path_;
  // Shared only so that this header need not know the system's handle; the
  // file itself is never copied.
  std::shared_ptr<Handle> handle_;
};

// A path for messages: UTF-8 on every platform.
std::string PathText(const std::filesystem::path& path);

}  // namespace vantor

#endif  // VANTOR_BASE_FILES_H_
