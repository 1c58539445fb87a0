/*
 * Pins VectorForIrq to known vectors on both sides of the step from IRQ 7 to IRQ 8.
 */
#include "kit/port_layer.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(VectorForIrqTest, MasterAndSlaveControllers) {
  struct Case {
    uint8_t irq, vector;
  } cases[] = {{0, 0},    {3, 0x0B}, {4, 0x0C},  {5, 0x0D},
               {7, 0x0F}, {8, 0x70}, {10, 0x72}, {15, 0x77}};
  // The cast prints the IRQ as a number, not as a character.
  for (const Case& c : cases) EXPECT_EQ(VectorForIrq(c.irq), c.vector) << int(c.irq);
}

}  // namespace
}  // namespace kit
