// What the updater needs of the platform, one implementation per platform.
#ifndef VANTOR_UPDATE_PLATFORM_H_
#define VANTOR_UPDATE_PLATFORM_H_

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace vantor::update::platform {

// A file open for writing.
class OutFile;
struct OutFileClose {
  void operator()(OutFile* file) const;
};
using OutFilePtr = std::unique_ptr<OutFile, OutFileClose>;

// Creates the file anew, executable where the platform has modes, and
// exclusively: whatever is at the path first (a leftover, or a file or link
// someone else put there to be written through) is removed, and a name
// taken again before the creation is an error.
Result<OutFilePtr> CreateExecutableFile(const std::filesystem::path& path);
// Writes all of `data`; `written` counts what reached the file, also on error.
Result<void> WriteAll(OutFile& file, std::string_view data, size_t& written);
// Flushes what was written to the disk itself (fsync, FlushFileBuffers): the
// swap that follows must never put a file in place whose data a power cut
// could still take back.
Result<void> Sync(OutFile& file);
// Closes the file and reports the close's own failure.
Result<void> Close(OutFilePtr file);

// The downloaded file held open for reading from the check of its bytes to
// the end of its move into place: Windows lets nobody write to it meanwhile
// (it is opened sharing reading and renaming only); on both, SameFile tells
// whether what a path names is this very file.
class HeldFile;
struct HeldFileClose {
  void operator()(HeldFile* file) const;
};
using HeldFilePtr = std::unique_ptr<HeldFile, HeldFileClose>;

// Opens `path` (never through a link) to be held. A program that still
// writes to it makes this fail on Windows.
Result<HeldFilePtr> Hold(const std::filesystem::path& path);
// Reads the next bytes into `buf` from where the last read ended; 0 at the end.
Result<size_t> Read(HeldFile& file, std::span<char> buf);
// Whether `path` names the held file now.
bool SameFile(HeldFile& file, const std::filesystem::path& path);

// Puts `fresh` in place of `executable`, keeping the running file as `old`
// (an earlier `old` is replaced). On failure the executable is as it was.
Result<void> Swap(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                  const std::filesystem::path& old);

// The packaging rule of the platform's installs.
bool PackagedInstall(const std::filesystem::path& executable);

}  // namespace vantor::update::platform

#endif  // VANTOR_UPDATE_PLATFORM_H_
