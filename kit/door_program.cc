#include "kit/door_program.h"

#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "kit/door.h"
#include "kit/door_port_comm.h"
#include "platform/host.h"

namespace kit {

int RunDoorProgram(int argc, char** argv,
                   const std::function<std::unique_ptr<DoorFlow>(Door&)>& make_flow) {
  platform::Host host;
  comm::CommKit comm(*host.platform().machine, *host.platform().clock);
  Door door(host.platform(), DoorArguments{std::vector<std::string>(argv + 1, argv + argc)});
  door.make_port = [&comm](Door& d) { return std::make_unique<DoorPort>(d, comm, d.port_choice); };
  std::unique_ptr<DoorFlow> flow = make_flow(door);
  return RunDoor(door, *flow);
}

}  // namespace kit
