#ifndef KIT_DOOR_PROGRAM_H_
#define KIT_DOOR_PROGRAM_H_

#include <functional>
#include <memory>

#include "kit/door_run.h"

namespace kit {

class Door;

// The main program of a door on the real host: the host, the communications kit behind the
// caller's port, the door record from the command line, and the door's flow made by make_flow.
// Returns the process exit code.
int RunDoorProgram(int argc, char** argv,
                   const std::function<std::unique_ptr<DoorFlow>(Door&)>& make_flow);

}  // namespace kit

#endif  // KIT_DOOR_PROGRAM_H_
