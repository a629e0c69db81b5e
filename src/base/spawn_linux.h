// Starting another program beside ours, the one way every part of the program
// does it: posix_spawn with this process's environment and the child's
// standard input on /dev/null. Linux only.
#ifndef VANTOR_BASE_SPAWN_LINUX_H_
#define VANTOR_BASE_SPAWN_LINUX_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace vantor {

enum class ChildOutput : int {
  kQuiet = 1,      // standard output and error on /dev/null too
  kInherited = 2,  // ours
};

enum class ProgramLookup : int {
  kExactPath = 1,   // argv[0] is the program's file
  kSearchPath = 2,  // argv[0] is looked up on PATH
};

// Starts argv (not empty) and gives the child's pid; the caller reaps it.
// Fails with an OsError carrying posix_spawn's code (ENOENT: no such
// program).
Result<pid_t> Spawn(const std::vector<std::string>& argv, ProgramLookup lookup, ChildOutput output);

}  // namespace vantor

#endif  // VANTOR_BASE_SPAWN_LINUX_H_
