// The hunt watcher's named errors.
#ifndef VANTOR_HUNT_ERRORS_H_
#define VANTOR_HUNT_ERRORS_H_

#include "base/error.h"

namespace vantor::hunt {

inline const Error ErrNoCrop = NewSentinel("hunt analyser not marked");
inline const Error ErrCropOutside = NewSentinel("crop outside the client area");
inline const Error ErrNotWatching = NewSentinel("not watching a client");

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_ERRORS_H_
