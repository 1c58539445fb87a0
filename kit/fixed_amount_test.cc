#include "kit/fixed_amount.h"

#include <gtest/gtest.h>

#include "kit/door_test_support.h"

namespace kit {
namespace {

TEST(FixedAmountTest, OnlyPlainAmountsFromOneCentToTheLimitPass) {
  struct Case {
    const char* setting;
    bool passes;
  };
  const Case kCases[] = {
      {"", true},        {"25", true},      {"25.5", true}, {".5", true},       {"0.01", true},
      {"9999.99", true}, {"40.40", true},   {"-5", false},  {"-0.01", false},   {"0", false},
      {"0.00", false},   {"0.004", false},  {"ABC", false}, {"9999999", false}, {"1E308", false},
      {"10000", false},  {"12.3.4", false}, {".", false},   {"$25", false},     {"25,00", false},
      {"NAN", false},    {"INF", false},    {"+5", false},  {"0X10", false},
  };
  for (const Case& c : kCases) {
    std::string problem = FixedAmountProblem(c.setting);
    EXPECT_EQ(problem.empty(), c.passes) << c.setting;
    if (!c.passes) {
      EXPECT_EQ(problem, "FORCEAMOUNT " + std::string(c.setting) +
                             " is not an amount from 0.01 to 9999.99: the door cannot take it.");
    }
  }
}

TEST(FixedAmountTest, ABadAmountEndsTheDoorWithItsReasonInTheLog) {
  testing::TestDoor t;
  t.OpenLog();
  int exit_code = -1;
  try {
    CheckFixedAmount(t.door, "-5");
  } catch (const ProgramHalt& halt) {
    exit_code = halt.exit_code;
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_NE(t.Log().find(": FORCEAMOUNT -5 is not an amount from 0.01 to 9999.99"),
            std::string::npos);
  EXPECT_EQ(t.Sent(), "");
}

}  // namespace
}  // namespace kit
