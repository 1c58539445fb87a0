// The paperless door.
#include <memory>

#include "kit/door_program.h"
#include "platform/core_dumps.h"
#include "pyxpl/debit_door.h"

int main(int argc, char** argv) {
  // The caller's bank and identity numbers never end up in a core file.
  platform::ForbidCoreDumps();
  return kit::RunDoorProgram(
      argc, argv, [](kit::Door& door) { return std::make_unique<pyxpl::DebitDoor>(door); });
}
