// A failed operating-system call, with the system's error code kept so that
// callers can tell particular codes apart (for example the user declining an
// elevation prompt).
#ifndef VANTOR_BASE_OS_ERROR_H_
#define VANTOR_BASE_OS_ERROR_H_

#include <string>

#include "base/error.h"

namespace vantor {

class OsError final : public ErrorNode {
 public:
  OsError(std::string text, unsigned long code) : text_(std::move(text)), code(code) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;

 public:
  unsigned long code;
};

// Windows' "the operation was canceled by the user" (a declined UAC prompt).
inline constexpr unsigned long kErrorCancelled = 1223;

}  // namespace vantor

#endif  // VANTOR_BASE_OS_ERROR_H_
