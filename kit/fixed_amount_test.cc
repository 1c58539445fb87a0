/*
 * Checks which settings pass as a fixed amount, and what CheckFixedAmount does with a good and a
 * bad one. The table rows go through FixedAmountProblem; the other tests run CheckFixedAmount on a
 * TestDoor, whose log and sent text show the outcome.
 */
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
  // Both ends of the range pass, and so does an empty setting, but a single blank does not.
  // "1E308", "NAN" and "0X10" are texts that a general number parser would take.
  const Case kCases[] = {
      {"", true},        {"25", true},      {"25.5", true}, {".5", true},       {"0.01", true},
      {"9999.99", true}, {"40.40", true},   {"-5", false},  {"-0.01", false},   {"0", false},
      {"0.00", false},   {"0.004", false},  {"ABC", false}, {"9999999", false}, {"1E308", false},
      {"10000", false},  {"12.3.4", false}, {".", false},   {"$25", false},     {"25,00", false},
      {"NAN", false},    {"INF", false},    {"+5", false},  {"0X10", false},    {"5 ", true},
      {" 12.5  ", true}, {" ", false},      {"5 5", false},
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
  std::string setting = "-5";
  try {
    CheckFixedAmount(t.door, setting);
  } catch (const ProgramHalt& halt) {
    exit_code = halt.exit_code;
  }
  // The halt carries the session's exit code, still 0, while the door's own ExitCode is the one
  // that tells of the failed start.
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(t.door.ExitCode(), kStartUpFailedExitCode);
  EXPECT_NE(t.Log().find(": FORCEAMOUNT -5 is not an amount from 0.01 to 9999.99"),
            std::string::npos);
  // The caller is sent nothing; the reason goes to the log.
  EXPECT_EQ(t.Sent(), "");
}

// The check and the store read the same text: blanks around a valid amount are gone.
TEST(FixedAmountTest, AValidAmountIsKeptWithoutTheBlanksAroundIt) {
  testing::TestDoor t;
  const std::pair<const char*, const char*> kCases[] = {
      {"5 ", "5"}, {"  5", "5"}, {" 12.50 ", "12.50"}, {"", ""}};
  for (const auto& [setting, kept] : kCases) {
    std::string amount = setting;
    CheckFixedAmount(t.door, amount);
    EXPECT_EQ(amount, kept) << setting;
  }
}

}  // namespace
}  // namespace kit
