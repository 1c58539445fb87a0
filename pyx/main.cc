// The paper-check door.
#include <memory>

#include "kit/config_check.h"
#include "kit/door_program.h"
#include "platform/core_dumps.h"
#include "pyx/check_door.h"
#include "pyx/installation_check.h"

int main(int argc, char** argv) {
  if (kit::AsksForCheck(argc, argv)) return kit::RunConfigCheck(argc, argv, pyx::CheckInstallation);
  // The caller's bank and identity numbers never end up in a core file.
  platform::ForbidCoreDumps();
  return kit::RunDoorProgram(
      argc, argv, [](kit::Door& door) { return std::make_unique<pyx::CheckDoor>(door); });
}
