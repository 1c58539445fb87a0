/*
 * Pins the open-failure texts to literal code numbers and checks how codes gain and lose the port
 * offset.
 */
#include "comm/status.h"

#include <gtest/gtest.h>

#include <string>

namespace comm {
namespace {

TEST(StatusTest, OpenFailureMessagesAreLookedUpAsTheCodeIs) {
  EXPECT_STREQ(OpenFailureMessage(2919), "No FOSSIL driver found.");
  EXPECT_STREQ(OpenFailureMessage(8906), "Couldn't find a uart at this address");
  EXPECT_STREQ(OpenFailureMessage(8911), "Function not supported by device-layer");
  // 8908 falls in the gap between kBadParity and kNoEndOfList.
  EXPECT_EQ(OpenFailureMessage(8908), nullptr);
  EXPECT_EQ(OpenFailureMessage(18903), nullptr);  // not reduced to 8903
  EXPECT_EQ(OpenFailureMessage(0), nullptr);
}

TEST(StatusTest, BaseAndViaPort) {
  EXPECT_EQ(status::ViaPort(status::kNoData), 12922);
  EXPECT_EQ(status::Base(12922), 2922);
  // A code below 10000 is its own remainder, so Base leaves it unchanged.
  EXPECT_EQ(status::Base(8905), 8905);
}

}  // namespace
}  // namespace comm
