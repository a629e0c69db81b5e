// Kills a process at a random moment while it writes, for the tests that prove
// a file is whole (old or new, never a mix) whenever its writer dies.
#ifndef VANTOR_TESTS_SUPPORT_KILLED_WRITER_H_
#define VANTOR_TESTS_SUPPORT_KILLED_WRITER_H_

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"

namespace vantor::testing {

// One run of a writer program: removes `path` and its ".tmp" sibling, starts
// `args` (args[0] is the program's path), waits until the writer has made
// `path` and, when given, until `ready` says the writer is under way (how
// long that takes varies a lot between machines and sanitizers: it is waited
// for, not guessed), waits a random 0-20 ms more (from `rng`) and kills it
// with SIGKILL. Returns whether the kill landed inside a save (the ".tmp"
// sibling was left); an error when the writer did not start or ended by
// itself.
Result<bool> KillWriterOnce(const std::vector<std::string>& args, const std::filesystem::path& path,
                            std::mt19937& rng, const std::function<bool()>& ready = nullptr);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_KILLED_WRITER_H_
