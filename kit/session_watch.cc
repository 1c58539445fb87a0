#include "kit/session_watch.h"

#include "kit/door.h"
#include "kit/output.h"
#include "kit/prompt_records.h"
#include "kit/status_lines.h"

namespace kit {

namespace {

constexpr std::string_view kInactivityWarningLog = "Inactivity Warning.";
constexpr std::string_view kInactivityTimeoutLog = "Inactivity Timeout.";

void WatchInactivity(Door& door) {
  SessionState& state = door.state;
  uint32_t idle = TicksSince(state.LastActivity, door.host.clock->BiosTicks());
  if (!state.InactivityWarned && idle >= kInactivityWarningTicks) {
    SendAlert(door);
    door.LogLine(door.log_tag + std::string(kInactivityWarningLog));
    state.InactivityWarned = true;
  }
  if (idle >= kInactivityTimeoutTicks) {
    SendAlert(door);
    door.LogLine(door.log_tag + std::string(kInactivityTimeoutLog));
    AbortSession(platform::stop::kInactivity);
  }
}

void WatchTimeLimit(Door& door) {
  SessionState& state = door.state;
  Timestamp now = Timestamp::Of(door.host.clock->Now());
  if (!state.TimeWarned && now >= door.session.WarnAt) {
    SendAlert(door);
    state.TimeWarned = true;
    SendText(door, door.PromptText(prompt::kFiveMinutes), {}, LineEnd::kNewLine);
  }
  if (now >= door.session.LimitAt) {
    SendAlert(door);
    SendText(door, {}, {}, LineEnd::kNewLine);
    SendText(door, door.PromptText(prompt::kTimeIsUp), {}, LineEnd::kNewLine);
    state.SessionOver = true;
  }
}

}  // namespace

uint32_t TicksSince(uint32_t earlier, uint32_t now) {
  if (now >= earlier) return now - earlier;
  return now + platform::kTicksPerDay - earlier;
}

void StartWatch(Door& door) {
  uint32_t now = door.host.clock->BiosTicks();
  door.state.LastPoll = now;
  door.state.LastActivity = now;
}

PollResult PollInput(Door& door) {
  uint32_t now = door.host.clock->BiosTicks();
  if (now >= door.state.LastPoll + kPollIntervalTicks) {
    door.state.LastPoll = now;
    return PollResult::kWatchDue;
  }
  PollResult result = PollResult::kNothing;
  if (door.host.keyboard->KeyPressed()) {
    result = PollResult::kLocalKey;
  } else if (door.port->CallerCharReady()) {
    result = PollResult::kCallerChar;
  }
  if (now < door.state.LastPoll) door.state.LastPoll = now;
  return result;
}

void WatchSession(Door& door) {
  WatchInactivity(door);
  WatchTimeLimit(door);
  RefreshStatusLines(door);
}

}  // namespace kit
