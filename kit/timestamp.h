#ifndef KIT_TIMESTAMP_H_
#define KIT_TIMESTAMP_H_

#include <compare>
#include <cstdint>

#include "platform/clock.h"

namespace kit {

constexpr int32_t kSecondsPerDay = 86400;

// A moment for the caller's time limit: a day number (days since 1970-01-01) and the seconds of
// that day (0..86399). Compared as a whole: the day first, then the seconds.
struct Timestamp {
  int64_t day = 0;
  int32_t seconds = 0;

  static Timestamp Of(const platform::DateTime& t);
  // Adds (or, when negative, takes away) seconds, carrying whole days.
  Timestamp Plus(int64_t delta_seconds) const;
  auto operator<=>(const Timestamp&) const = default;
};

// later - earlier as whole days and remaining seconds (negative when earlier is later).
struct TimeDifference {
  int64_t days = 0;
  int32_t seconds = 0;
  int64_t TotalSeconds() const { return days * kSecondsPerDay + seconds; }
};
TimeDifference Difference(Timestamp later, Timestamp earlier);

}  // namespace kit

#endif  // KIT_TIMESTAMP_H_
