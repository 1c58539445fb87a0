#include <string>
#include <vector>

#include "kit/door.h"
#include "kit/door_main.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  platform::Host host;
  kit::DoorArguments arguments{std::vector<std::string>(argv + 1, argv + argc)};
  kit::Door door(host.platform(), arguments);
  kit::DoorFlow flow;
  return kit::RunDoor(door, flow);
}
