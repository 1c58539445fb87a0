#ifndef PC_HOST_MACHINE_H_
#define PC_HOST_MACHINE_H_

#include <memory>

#include "pc/machine.h"

namespace platform {
class Host;
}  // namespace platform

namespace pc {

// The emulated PC a program on the real host talks through: as the environment describes it
// (a description problem goes to the platform's problems), its ports' lines opened by the host.
// REQUIRES: host outlives the machine.
std::unique_ptr<Machine> MachineOnHost(platform::Host& host);

}  // namespace pc

#endif  // PC_HOST_MACHINE_H_
