// Calendar fields of a time in the machine's local zone, for hunt IDs and the
// clock texts of events.
#ifndef VANTOR_HUNT_LOCAL_TIME_H_
#define VANTOR_HUNT_LOCAL_TIME_H_

#include "base/time_format.h"

namespace vantor::hunt {

struct LocalFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalFields ToLocal(WallTime t);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_LOCAL_TIME_H_
