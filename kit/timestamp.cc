/*
 * Turns calendar times into a day number and seconds, so that adding and subtracting work across
 * midnight.
 */
#include "kit/timestamp.h"

namespace kit {

Timestamp Timestamp::Of(const platform::DateTime& t) {
  return Timestamp{platform::DaysFromCivil(t.year, t.month, t.day),
                   (t.hour * 60 + t.minute) * 60 + t.second};
}

Timestamp Timestamp::Plus(int64_t delta_seconds) const {
  int64_t total = seconds + delta_seconds;
  int64_t carry = total / kSecondsPerDay;
  int64_t rest = total % kSecondsPerDay;
  // Division rounds toward zero, so a negative rest borrows a day: 30 seconds minus 60 gives 86370
  // on the day before.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --carry;
  }
  return Timestamp{day + carry, static_cast<int32_t>(rest)};
}

TimeDifference Difference(Timestamp later, Timestamp earlier) {
  int64_t total = (later.day - earlier.day) * kSecondsPerDay + (later.seconds - earlier.seconds);
  return TimeDifference{total / kSecondsPerDay, static_cast<int32_t>(total % kSecondsPerDay)};
}

}  // namespace kit
