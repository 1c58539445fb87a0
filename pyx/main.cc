// The paper-check door.
#include <memory>

#include "kit/door_program.h"
#include "pyx/pyx_flow.h"

int main(int argc, char** argv) {
  return kit::RunDoorProgram(argc, argv,
                             [](kit::Door& door) { return std::make_unique<pyx::PyxFlow>(door); });
}
