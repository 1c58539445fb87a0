#ifndef COMM_TIMER_H_
#define COMM_TIMER_H_

#include <cstdint>

#include "platform/clock.h"

namespace comm {

// A span of BIOS ticks (about 18.2 a second, wrapping at midnight) that every wait of the kit
// measures itself by. Start and expiry are tick counts on a day that does not wrap; the timer
// follows the tick count across each midnight it sees, so a span of up to a whole day ends
// after that span whatever the hour it started.
struct TickTimer {
  int32_t start = 0;
  int32_t expiry = 0;
  int32_t last_seen = 0;    // the tick count at the last look
  int32_t days_passed = 0;  // midnights seen since start
};

constexpr int32_t kTicksPerDay = static_cast<int32_t>(platform::kTicksPerDay);

// s x 1675 div 92, in 32-bit arithmetic.
int32_t SecondsToTicks(int32_t seconds);
// Spans above a day are cut to a day.
void StartTimer(platform::Clock& clock, TickTimer& timer, int32_t ticks);
// True once the tick count has passed the expiry.
bool TimerDone(platform::Clock& clock, TickTimer& timer);
int32_t TicksElapsed(platform::Clock& clock, TickTimer& timer);
void DelayMs(platform::Clock& clock, uint16_t ms);

}  // namespace comm

#endif  // COMM_TIMER_H_
