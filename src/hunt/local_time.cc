#include "hunt/local_time.h"

namespace vantor::hunt {

LocalFields ToLocal(WallTime t) {
  using namespace std::chrono;
  auto local = floor<seconds>(t) + seconds(LocalOffsetSeconds(t));
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss hms{local - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

}  // namespace vantor::hunt
