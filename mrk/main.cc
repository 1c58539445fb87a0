// The order entry door.
#include <memory>

#include "kit/config_check.h"
#include "kit/door_program.h"
#include "mrk/installation_check.h"
#include "mrk/order_door.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
  // The customer's name, address and telephone never end up in a core file.
  platform::ForbidCoreDumps();
  if (kit::AsksForCheck(argc, argv)) return kit::RunConfigCheck(argc, argv, mrk::CheckInstallation);
  return kit::RunDoorProgram(
      argc, argv, [](kit::Door& door) { return std::make_unique<mrk::OrderDoor>(door); });
}
