// What the updater needs of the platform, one implementation per platform.
#ifndef VANTOR_UPDATE_PLATFORM_H_
#define VANTOR_UPDATE_PLATFORM_H_

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace vantor::update::platform {

// A file open for writing.
class OutFile;
struct OutFileClose {
  void operator()(OutFile* file) const;
};
using OutFilePtr = std::unique_ptr<OutFile, OutFileClose>;

// Creates or truncates the file, executable where the platform has modes.
Result<OutFilePtr> CreateExecutableFile(const std::filesystem::path& path);
// Writes all of `data`; `written` counts what reached the file, also on error.
Result<void> WriteAll(OutFile& file, std::string_view data, size_t& written);
// Flushes what was written to the disk itself (fsync, FlushFileBuffers): the
// swap that follows must never put a file in place whose data a power cut
// could still take back.
Result<void> Sync(OutFile& file);
// Closes the file and reports the close's own failure.
Result<void> Close(OutFilePtr file);

// Puts `fresh` in place of `executable`, keeping the running file as `old`
// (an earlier `old` is replaced). On failure the executable is as it was.
Result<void> Swap(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                  const std::filesystem::path& old);

// The packaging rule of the platform's installs.
bool PackagedInstall(const std::filesystem::path& executable);

}  // namespace vantor::update::platform

#endif  // VANTOR_UPDATE_PLATFORM_H_
