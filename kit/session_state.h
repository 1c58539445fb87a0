#ifndef KIT_SESSION_STATE_H_
#define KIT_SESSION_STATE_H_

#include <cstdint>
#include <string>

namespace kit {

// The state of a running session that the watch, the status lines and the main loop share.
struct SessionState {
  // Session watch.
  uint32_t LastPoll = 0;      // tick count when the poll last said the watch is due
  uint32_t LastActivity = 0;  // tick count of the last key from the caller or the SysOp
  bool InactivityWarned = false;
  bool TimeWarned = false;
  bool SessionOver = false;  // the flow finished or the caller's time ran out
  bool ForcedOff = false;    // the SysOp threw the caller out
  bool GaveUp = false;       // too many invalid entries

  // Status lines on rows 24 and 25 of the console.
  bool status_enabled = false;
  std::string status_line1;
  std::string status_line2;
};

}  // namespace kit

#endif  // KIT_SESSION_STATE_H_
