#ifndef KIT_SESSION_WATCH_H_
#define KIT_SESSION_WATCH_H_

#include <cstdint>
#include <string>

namespace kit {

class Door;

// What PollInput found.
enum class PollResult { kNothing = 0, kLocalKey = 1, kCallerChar = 2, kWatchDue = 3 };

// Ticks between runs of the watch.
constexpr uint32_t kPollIntervalTicks = 45;
// Idle ticks before the inactivity warning (about 240 seconds) and the timeout (about 300).
constexpr uint32_t kInactivityWarningTicks = 4368;
constexpr uint32_t kInactivityTimeoutTicks = 5460;

// Takes the time of the last poll and the last activity as now.
void StartWatch(Door& door);
// The watch when it is due, else a waiting local key, else a waiting caller character.
PollResult PollInput(Door& door);
// One run of the session watch: inactivity, the time limit, the status lines. An idle caller is
// dropped through AbortSession (253); a caller whose time is up gets session_over.
void WatchSession(Door& door);

// Ticks from an earlier tick count to a later one, across midnight when the count restarted.
uint32_t TicksSince(uint32_t earlier, uint32_t now);

}  // namespace kit

#endif  // KIT_SESSION_WATCH_H_
