// Test builds of the program (VANTOR_TEST_HOOKS names a folder) write what a
// test outside the process cannot see, one line at a time, to notes.txt in
// that folder. Product builds write nothing.
#ifndef VANTOR_SHELL_TEST_NOTE_H_
#define VANTOR_SHELL_TEST_NOTE_H_

#include <cstdio>
#include <string_view>

namespace vantor::shell {
namespace {

[[maybe_unused]] void TestNote([[maybe_unused]] std::string_view line) {
#ifdef VANTOR_TEST_HOOKS
  if (FILE* f = std::fopen(VANTOR_TEST_HOOKS "/notes.txt", "a")) {
    std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fclose(f);
  }
#endif
}

}  // namespace
}  // namespace vantor::shell

#endif  // VANTOR_SHELL_TEST_NOTE_H_
