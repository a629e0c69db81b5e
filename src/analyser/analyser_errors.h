// The analyser reader's named errors.
#ifndef VANTOR_ANALYSER_ANALYSER_ERRORS_H_
#define VANTOR_ANALYSER_ANALYSER_ERRORS_H_

#include "base/error.h"

namespace vantor::analyser {

inline const Error ErrCopyUnreadable = NewSentinel("copy is not a solo hunt analyser copy");
inline const Error ErrWindowNotFound = NewSentinel("hunt analyser not found on the crop");
inline const Error ErrMismatch = NewSentinel("crop does not print what the copy says");
inline const Error ErrNotPartyCopy = NewSentinel("copy is not a party hunt analyser copy");
inline const Error ErrNotPartyPanel = NewSentinel("no party hunt analyser on the crop");
inline const Error ErrOutOfRange = NewSentinel("values out of range");
inline const Error ErrNoMembers = NewSentinel("no members to split the loot between");

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_ANALYSER_ERRORS_H_
