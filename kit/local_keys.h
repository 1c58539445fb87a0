#ifndef KIT_LOCAL_KEYS_H_
#define KIT_LOCAL_KEYS_H_

namespace kit {

class Door;
class DoorFlow;

// A key from the caller or the SysOp, or the end of a file transfer: the inactivity timer
// starts again.
void NoteActivity(Door& door);
// Reads and handles one local key: a character key goes to the flow as a caller key, F5, F6 and
// F10 are the SysOp's.
void HandleLocalKey(Door& door, DoorFlow& flow);

}  // namespace kit

#endif  // KIT_LOCAL_KEYS_H_
