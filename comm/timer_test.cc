/*
 * Drives the timers with a virtual clock, so that spans of seconds, a midnight and a whole day can
 * be stepped through without waiting.
 */
#include "comm/timer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace comm {
namespace {

TEST(TimerTest, SecondsToTicks) {
  EXPECT_EQ(SecondsToTicks(0), 0);
  EXPECT_EQ(SecondsToTicks(1), 18);
  EXPECT_EQ(SecondsToTicks(10), 182);
  EXPECT_EQ(SecondsToTicks(60), 1092);
  // 3600 x 1675 = 6030000, and dividing by 92 drops the fraction of 65543.47.
  EXPECT_EQ(SecondsToTicks(3600), 65543);
}

TEST(TimerTest, RunsOutAfterItsSpan) {
  platform::VirtualClock clock(platform::DateTime{1996, 1, 3, 12, 0, 0});
  TickTimer timer;
  // Five seconds are 91 ticks, and the count has to go beyond the expiry, so tick 92 ends the
  // span.
  StartTimer(clock, timer, SecondsToTicks(5));
  clock.Advance(4900);
  EXPECT_FALSE(TimerDone(clock, timer));
  clock.Advance(200);
  EXPECT_TRUE(TimerDone(clock, timer));
  EXPECT_EQ(TicksElapsed(clock, timer), 92);
}

TEST(TimerTest, ATimerAcrossMidnightEndsAfterItsSpan) {
  platform::VirtualClock clock(platform::DateTime{1996, 1, 3, 23, 59, 50});
  TickTimer timer;
  // The span is 364 ticks and midnight comes ten seconds in, so the raw count falls while the
  // timer runs.
  StartTimer(clock, timer, SecondsToTicks(20));
  clock.Advance(1000);
  EXPECT_FALSE(TimerDone(clock, timer));
  clock.Advance(10000);  // just past midnight
  EXPECT_FALSE(TimerDone(clock, timer));
  EXPECT_EQ(TicksElapsed(clock, timer), 201);  // 11 seconds
  clock.Advance(8800);
  EXPECT_FALSE(TimerDone(clock, timer));
  clock.Advance(300);  // 20.1 seconds in all
  EXPECT_TRUE(TimerDone(clock, timer));
}

TEST(TimerTest, SpansAboveADayRunForExactlyADay) {
  platform::VirtualClock clock(platform::DateTime{1996, 1, 3, 8, 0, 0});
  TickTimer timer;
  StartTimer(clock, timer, 2000000);
  EXPECT_EQ(timer.expiry - timer.start, kTicksPerDay);
  // Looking every hour lets the timer notice midnight, sixteen hours in; a single look at the end
  // could find a count no lower than the start and miss it.
  for (int hour = 0; hour < 23; ++hour) {
    clock.Advance(3600 * 1000);
    ASSERT_FALSE(TimerDone(clock, timer)) << "after " << hour + 1 << " hours";
  }
  // One second short of the full day, then one second past it.
  clock.Advance(3600 * 1000 - 1000);
  EXPECT_FALSE(TimerDone(clock, timer));
  clock.Advance(2000);
  EXPECT_TRUE(TimerDone(clock, timer));
}

TEST(TimerTest, DelayLetsTheClockRun) {
  platform::VirtualClock clock;
  int64_t before = clock.MonotonicMs();
  DelayMs(clock, 100);
  EXPECT_EQ(clock.MonotonicMs() - before, 100);
}

}  // namespace
}  // namespace comm
