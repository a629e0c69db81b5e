// The per-user folders the program keeps its files in.
#ifndef VANTOR_BASE_FOLDERS_H_
#define VANTOR_BASE_FOLDERS_H_

#include <filesystem>

#include "base/error.h"

namespace vantor {

// The name of the program's folder inside each of them.
inline constexpr char kAppFolder[] = "VantorLogin";

// Settings and hunt files: the roaming application-data folder (%AppData%) on
// Windows; $XDG_CONFIG_HOME, or ~/.config, on Linux.
Result<std::filesystem::path> ConfigFolder();
// Web-view data: %LocalAppData% on Windows; $XDG_CACHE_HOME, or ~/.cache.
Result<std::filesystem::path> CacheFolder();
// Data that is neither settings nor cache (the Linux token key's fallback):
// %LocalAppData% on Windows; $XDG_DATA_HOME, or ~/.local/share.
Result<std::filesystem::path> DataFolder();

}  // namespace vantor

#endif  // VANTOR_BASE_FOLDERS_H_
