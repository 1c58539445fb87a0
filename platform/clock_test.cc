#include "platform/clock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {
namespace {

TEST(VirtualClockTest, TicksWrapAtMidnightAndDateRollsOver) {
  VirtualClock clock(DateTime{1996, 12, 31, 23, 59, 50});
  uint32_t before = clock.BiosTicks();
  EXPECT_GT(before, kTicksPerDay - 200);
  clock.Advance(20000);
  EXPECT_LT(clock.BiosTicks(), 200u);
  DateTime t = clock.Now();
  EXPECT_EQ(t.year, 1997);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.second, 10);
}

TEST(VirtualClockTest, IdleStopsAtTheNextWakeUp) {
  VirtualClock clock;
  int64_t start = clock.MonotonicMs();
  clock.AddWakeSource([&] { return start + 30; });
  clock.Idle(1000);
  EXPECT_EQ(clock.MonotonicMs(), start + 30);
}

// Lines hook in first, whenever they are made: input they pull in is there when the machine's
// hook looks.
TEST(VirtualClockTest, SafePointHooksAddedFirstRunBeforeTheOthers) {
  VirtualClock clock;
  std::string order;
  clock.AddSafePointHook([&] { order += "machine "; });
  clock.AddSafePointHook([&] { order += "line1 "; }, Clock::HookOrder::kFirst);
  int later = clock.AddSafePointHook([&] { order += "other "; });
  clock.AddSafePointHook([&] { order += "line2 "; }, Clock::HookOrder::kFirst);
  clock.Now();
  EXPECT_EQ(order, "line1 line2 machine other ");
  clock.RemoveSafePointHook(later);
  order.clear();
  clock.Now();
  EXPECT_EQ(order, "line1 line2 machine ");
}

// A hook that throws (a run-time error on its way to the exit handlers) leaves the safe points
// working: the handlers' own waits still need them to drain the port.
TEST(VirtualClockTest, SafePointsRunAgainAfterAHookThrew) {
  VirtualClock clock;
  int runs = 0;
  bool fail = true;
  clock.AddSafePointHook([&] {
    ++runs;
    if (std::exchange(fail, false)) throw std::runtime_error("line failed");
  });
  EXPECT_THROW(clock.Now(), std::runtime_error);
  clock.Now();
  EXPECT_EQ(runs, 2);
}

// The host's ticks are the local time of day, however often they are read within a second
// and after the second changes.
TEST(HostClockTest, TicksFollowTheLocalTimeOfDay) {
  HostClock clock;
  auto ms_of_day = [](const DateTime& t) {
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.hundredths * 10;
  };
  const int first_second = clock.Now().second;
  int seconds_seen = 1;
  for (int i = 0; seconds_seen < 2 || i < 1000; ++i) {
    DateTime start = clock.Now();
    int64_t before = ms_of_day(start);
    uint32_t ticks = clock.BiosTicks();
    int64_t after = ms_of_day(clock.Now());
    if (start.second != first_second) seconds_seen = 2;
    if (after < before) continue;  // midnight passed
    ASSERT_GE(ticks, TicksForMsOfDay(before)) << i;
    ASSERT_LE(ticks, TicksForMsOfDay(after + 10)) << i;
  }
}

TEST(CivilDaysTest, RoundTrip) {
  for (int64_t d : {-1000, 0, 9496, 20000, 60000}) {
    int y, m, day;
    CivilFromDays(d, &y, &m, &day);
    EXPECT_EQ(DaysFromCivil(y, m, day), d);
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
}

}  // namespace
}  // namespace platform
