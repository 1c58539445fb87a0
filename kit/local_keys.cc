#include "kit/local_keys.h"

#include <array>

#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/output.h"
#include "kit/prompt_records.h"
#include "kit/status_lines.h"

namespace kit {

namespace {

// What the SysOp's F5 and F6 take away or give.
constexpr int32_t kSysOpTimeStep = 60;
constexpr std::string_view kForcedOffLog = "Forced Off by SysOp";

void MoveLimit(Door& door, int32_t seconds) {
  door.session.warn_at = door.session.warn_at.Plus(seconds);
  door.session.limit_at = door.session.limit_at.Plus(seconds);
  door.state.time_warned = false;
}

// F5: a minute less, unless the caller has no more than a minute left.
void TakeMinute(Door& door) {
  Timestamp now = Timestamp::Of(door.host.clock->Now());
  if (Difference(door.session.limit_at, now).TotalSeconds() > kSysOpTimeStep) {
    MoveLimit(door, -kSysOpTimeStep);
  }
  RefreshStatusLines(door);
}

// F6: a minute more.
void GiveMinute(Door& door) {
  MoveLimit(door, kSysOpTimeStep);
  RefreshStatusLines(door);
}

// F10: the caller is thrown out.
void ForceOff(Door& door) {
  SendLine(door);
  SendLine(door, door.PromptText(prompt::kForcedOff));
  SendLine(door);
  door.ForceOff();
  door.LogLine(door.log_tag() + std::string(kForcedOffLog));
}

struct SysOpKey {
  uint8_t scan_code;
  void (*act)(Door&);
};
constexpr std::array<SysOpKey, 3> kSysOpKeys = {{
    {platform::scan::kF5, &TakeMinute},
    {platform::scan::kF6, &GiveMinute},
    {platform::scan::kF10, &ForceOff},
}};

}  // namespace

void NoteActivity(Door& door) {
  door.state.last_activity = door.host.clock->BiosTicks();
  door.state.inactivity_warned = false;
}

void HandleLocalKey(Door& door, DoorFlow& flow) {
  NoteActivity(door);
  uint8_t key = door.host.keyboard->ReadKey();
  if (key != 0) {
    flow.HandleKey(key);
    return;
  }
  uint8_t scan_code = door.host.keyboard->ReadKey();
  for (const SysOpKey& sysop_key : kSysOpKeys) {
    if (sysop_key.scan_code == scan_code) {
      sysop_key.act(door);
      return;
    }
  }
}

}  // namespace kit
