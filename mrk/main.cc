// The order entry door.
#include <memory>

#include "kit/door_program.h"
#include "mrk/order_door.h"

int main(int argc, char** argv) {
  return kit::RunDoorProgram(
      argc, argv, [](kit::Door& door) { return std::make_unique<mrk::OrderDoor>(door); });
}
