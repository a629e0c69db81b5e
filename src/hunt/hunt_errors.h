// The live hunt's named errors.
#ifndef VANTOR_HUNT_HUNT_ERRORS_H_
#define VANTOR_HUNT_HUNT_ERRORS_H_

#include "base/error.h"

namespace vantor::hunt {

inline const Error ErrNoCrop = NewSentinel("hunt analyser not marked");
inline const Error ErrCropOutside = NewSentinel("crop outside the client area");
inline const Error ErrNotWatching = NewSentinel("not watching a client");
inline const Error ErrCalibrationNoCopy = NewSentinel("no analyser copy within the wait");
inline const Error ErrBlankSnapshot = NewSentinel("snapshot came back black");

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_HUNT_ERRORS_H_
