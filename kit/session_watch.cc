/*
 * Picks what the door's main loop handles next and runs the periodic checks on the caller.
 * PollInput reports a due watch ahead of waiting keys, and WatchSession then checks idleness,
 * checks the time limit and redraws the status rows, in that order. Idleness is counted in BIOS
 * ticks from the marks StartWatch sets, while the limit is compared in calendar time.
 */
#include "kit/session_watch.h"

#include "kit/door.h"
#include "kit/error_exit.h"
#include "kit/output.h"
#include "kit/prompt_records.h"
#include "kit/status_lines.h"

namespace kit {

namespace {

constexpr std::string_view kInactivityWarningLog = "Inactivity Warning.";
constexpr std::string_view kInactivityTimeoutLog = "Inactivity Timeout.";

void WatchInactivity(Door& door) {
  SessionState& state = door.state;
  uint32_t idle = TicksSince(state.last_activity, door.host.clock->BiosTicks());
  if (!state.inactivity_warned && idle >= kInactivityWarningTicks) {
    SendAlert(door);
    door.LogLine(door.log_tag() + std::string(kInactivityWarningLog));
    state.inactivity_warned = true;
  }
  if (idle >= kInactivityTimeoutTicks) {
    SendAlert(door);
    door.LogLine(door.log_tag() + std::string(kInactivityTimeoutLog));
    AbortSession(platform::stop::kInactivity);
  }
}

void WatchTimeLimit(Door& door) {
  SessionState& state = door.state;
  Timestamp now = Timestamp::Of(door.host.clock->Now());
  if (!state.time_warned && now >= door.session.warn_at) {
    SendAlert(door);
    state.time_warned = true;
    SendLine(door, door.PromptText(prompt::kFiveMinutes));
  }
  if (now >= door.session.limit_at) {
    SendAlert(door);
    SendLine(door);
    SendLine(door, door.PromptText(prompt::kTimeIsUp));
    // Later runs past the limit come through here again, so the log line is written just while the
    // session is not yet over.
    if (!door.session_over()) door.LogLine(door.log_tag() + SessionEndText(kTimeLimitCause) + ".");
    door.EndSession();
  }
}

}  // namespace

uint32_t TicksSince(uint32_t earlier, uint32_t now) {
  if (now >= earlier) return now - earlier;
  // The count restarts at midnight: 10 ticks before it to 5 ticks after gives 15. A span of a day
  // or more cannot be told from a shorter one.
  return now + platform::kTicksPerDay - earlier;
}

void StartWatch(Door& door) {
  uint32_t now = door.host.clock->BiosTicks();
  door.state.last_poll = now;
  door.state.last_activity = now;
}

PollResult PollInput(Door& door) {
  uint32_t now = door.host.clock->BiosTicks();
  // Returning before the keys are looked at keeps steady typing from holding off the watch.
  if (now >= door.state.last_poll + kPollIntervalTicks) {
    door.state.last_poll = now;
    return PollResult::kWatchDue;
  }
  PollResult result = PollResult::kNothing;
  if (door.host.keyboard->KeyPressed()) {
    result = PollResult::kLocalKey;
  } else if (door.port->CallerCharReady()) {
    result = PollResult::kCallerChar;
  }
  // After midnight the count is below last_poll; without this the next watch would wait until the
  // count climbed back there.
  if (now < door.state.last_poll) door.state.last_poll = now;
  return result;
}

void WatchSession(Door& door) {
  WatchInactivity(door);
  WatchTimeLimit(door);
  RefreshStatusLines(door);
}

}  // namespace kit
