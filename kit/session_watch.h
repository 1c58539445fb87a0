#ifndef KIT_SESSION_WATCH_H_
#define KIT_SESSION_WATCH_H_

#include <cstdint>
#include <string>

namespace kit {

struct Door;

// What PollInput found.
enum class PollResult { kNothing = 0, kLocalKey = 1, kCallerChar = 2, kWatchDue = 3 };

// Ticks between runs of the watch.
constexpr uint32_t kPollIntervalTicks = 45;

// Takes the time of the last poll and the last activity as now.
void StartWatch(Door& door);
PollResult PollInput(Door& door);
// One run of the session watch: inactivity, the time limit, the status lines.
void WatchSession(Door& door);

}  // namespace kit

#endif  // KIT_SESSION_WATCH_H_
