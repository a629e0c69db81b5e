#include "base/spawn_linux.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstring>

#include "base/os_error.h"

extern char** environ;

namespace vantor {

Result<pid_t> Spawn(const std::vector<std::string>& argv, ProgramLookup lookup,
                    ChildOutput output) {
  if (argv.empty()) return Errorf("spawn: no program");
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output == ChildOutput::kQuiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = lookup == ProgramLookup::kSearchPath
               ? posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ)
               : posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return MakeError<OsError>("starting " + argv[0] + ": " + std::strerror(rc),
                              static_cast<unsigned long>(rc));
  }
  return pid;
}

}  // namespace vantor
