#ifndef KIT_DOOR_TRANSFER_H_
#define KIT_DOOR_TRANSFER_H_

#include <optional>

#include "comm/transfer_front_end.h"

namespace kit {

class Door;

// The file-transfer front end on the door's open port: progress on the local console, start
// and end in the activity log, ESC at the console or a hang-up stopping the send. Empty when the
// door has no port of the kit open (local mode). "door" must outlive the result.
std::optional<comm::TransferFrontEnd> DoorTransferFrontEnd(Door& door);

}  // namespace kit

#endif  // KIT_DOOR_TRANSFER_H_
