#include "kit/local_keys.h"

#include "kit/door.h"
#include "kit/door_main.h"

namespace kit {

void NoteActivity(Door& door) {
  door.state.LastActivity = door.host.clock->BiosTicks();
  door.state.InactivityWarned = false;
}

void HandleLocalKey(Door& door, DoorFlow& flow) {
  NoteActivity(door);
  uint8_t key = door.host.keyboard->ReadKey();
  if (key != 0) {
    flow.HandleKey(key);
    return;
  }
  door.host.keyboard->ReadKey();  // the scan code of an extended key
}

}  // namespace kit
