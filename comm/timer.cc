/*
 * Measures spans on a tick count that drops back at midnight; each query also updates the timer,
 * which is why the timer is passed as changeable.
 */
#include "comm/timer.h"

#include <algorithm>

#include "platform/clock.h"

namespace comm {
namespace {

// The tick count now, with a day added for each midnight passed since the timer started.
int32_t TicksSinceStartDay(platform::Clock& clock, TickTimer& timer) {
  int32_t now = static_cast<int32_t>(clock.BiosTicks());
  // A lower count than last time means midnight passed; looks more than a day apart can miss one.
  if (now < timer.last_seen) ++timer.days_passed;
  timer.last_seen = now;
  return now + timer.days_passed * kTicksPerDay;
}

}  // namespace

// Multiplying first keeps the fraction: 10 seconds give 16750 / 92 = 182.
int32_t SecondsToTicks(int32_t seconds) { return seconds * 1675 / 92; }

void StartTimer(platform::Clock& clock, TickTimer& timer, int32_t ticks) {
  ticks = std::min(ticks, kTicksPerDay);
  timer.start = static_cast<int32_t>(clock.BiosTicks());
  timer.expiry = timer.start + ticks;
  timer.last_seen = timer.start;
  timer.days_passed = 0;
}

bool TimerDone(platform::Clock& clock, TickTimer& timer) {
  return TicksSinceStartDay(clock, timer) > timer.expiry;
}

int32_t TicksElapsed(platform::Clock& clock, TickTimer& timer) {
  return TicksSinceStartDay(clock, timer) - timer.start;
}

void DelayMs(platform::Clock& clock, uint16_t ms) { clock.DelayMs(ms); }

}  // namespace comm
