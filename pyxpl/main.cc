// The paperless door.
#include <memory>

#include "kit/door_program.h"
#include "pyxpl/pyxpl_flow.h"

int main(int argc, char** argv) {
  return kit::RunDoorProgram(
      argc, argv, [](kit::Door& door) { return std::make_unique<pyxpl::PyxplFlow>(door); });
}
