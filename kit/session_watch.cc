#include "kit/session_watch.h"

#include "kit/door.h"

namespace kit {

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

void WatchSession(Door&) {}

}  // namespace kit
