// The order entry door.
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "kit/door.h"
#include "kit/door_main.h"
#include "kit/door_port_comm.h"
#include "mrk/mrk_flow.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  platform::Host host;
  comm::CommKit comm(*host.platform().machine, *host.platform().clock);
  kit::Door door(host.platform(),
                 kit::DoorArguments{std::vector<std::string>(argv + 1, argv + argc)});
  door.make_port = [&comm](kit::Door& d) {
    return std::make_unique<kit::DoorPort>(d, comm, d.port_choice);
  };
  mrk::MrkFlow flow(door);
  return kit::RunDoor(door, flow);
}
