// The analyser reading of a hunt whose every value moves on with each
// second, for the benches that feed the tracker a long hunt.
#ifndef VANTOR_BENCH_MOVING_READING_H_
#define VANTOR_BENCH_MOVING_READING_H_

#include <cstdint>

#include "analyser/reading.h"

namespace vantor::bench {

// The panel `second` seconds into the watch, its session already
// `session_before` seconds old when the watch began.
inline analyser::Reading MovingReading(int64_t second, int64_t session_before = 0) {
  analyser::Reading r;
  r.session_seconds = session_before + second / 60 * 60;
  const int64_t k = second + 1;
  r.values = {{"raw_xp_gain", {k * 900, false}},
              {"xp_gain", {k * 1000, false}},
              {"raw_xp_per_hour", {3240000, false}},
              {"xp_per_hour", {3600000, false}},
              {"loot", {k * 300, false}},
              {"supplies", {k * 100, false}},
              {"balance", {k * 200, false}},
              {"damage", {k * 5000, false}},
              {"damage_per_hour", {18000000, false}},
              {"healing", {k * 700, false}},
              {"healing_per_hour", {2520000, false}}};
  r.verified = true;
  return r;
}

}  // namespace vantor::bench

#endif  // VANTOR_BENCH_MOVING_READING_H_
