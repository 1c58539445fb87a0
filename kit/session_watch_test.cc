/*
 * Drives the session watch in virtual time against a fake door and checks what the caller is sent,
 * what is logged and when the session ends. The fixture's RunFor plays the main loop: it polls,
 * dispatches each result and gathers the output in sent_, so tests count alerts and prompts over
 * several runs. RunBusyFor keeps idleness out of the time limit tests, and LimitIn sets the limit
 * they measure against. Tests of single local keys call HandleLocalKey directly.
 */
#include "kit/session_watch.h"

#include <gtest/gtest.h>

#include "kit/door_run.h"
#include "kit/door_test_support.h"
#include "kit/local_keys.h"
#include "kit/status_lines.h"
#include "platform/run_time_error.h"

namespace kit {
namespace {

using testing::CountOf;
using testing::TestDoor;

constexpr std::string_view kAlert = "<ALERT>";
constexpr std::string_view kFiveMinutes = "FIVE MINUTES LEFT";
constexpr std::string_view kTimeIsUp = "TIME IS UP";

// Keys from the local keyboard and from the caller end in the same string, in the order they were
// handled.
class RecordingFlow : public DoorFlow {
 public:
  void HandleKey(uint8_t key) override { keys.push_back(static_cast<char>(key)); }
  std::string keys;
};

// Runs the main loop's poll for a while of virtual time, as RunDoorLoop does, and keeps
// everything the caller was sent.
class WatchTest : public ::testing::Test {
 protected:
  // The start time is a parameter so that a derived fixture can begin shortly before midnight.
  explicit WatchTest(platform::DateTime start = platform::DateTime{1996, 1, 3, 9, 5, 7, 0, 3})
      : t_(start) {
    t_.OpenLog();
    StartWatch(t_.door);
    SetStatusLines(t_.door, BuildStatusLine(t_.door, 1), BuildStatusLine(t_.door, 2));
  }

  void RunFor(int64_t ms) {
    int64_t end = t_.host.clock().MonotonicMs() + ms;
    while (t_.host.clock().MonotonicMs() < end) {
      switch (PollInput(t_.door)) {
        case PollResult::kLocalKey:
          HandleLocalKey(t_.door, flow_);
          break;
        case PollResult::kCallerChar:
          NoteActivity(t_.door);
          flow_.HandleKey(t_.caller->ReadCallerChar());
          break;
        case PollResult::kWatchDue:
          WatchSession(t_.door);
          break;
        case PollResult::kNothing:
          // Waits at most 100 ms, and less near the end, so that a run does not overshoot the time
          // asked for.
          t_.host.platform().WaitForInput(
              std::min<int64_t>(100, end - t_.host.clock().MonotonicMs()));
          break;
      }
      // Sent output is collected after each step; an exception from the watch leaves RunFor before
      // this line, so the last output is then missing from sent_.
      sent_ += t_.Sent();
    }
  }
  // Keeps the caller busy with a key every minute.
  void RunBusyFor(int64_t ms) {
    // A key a minute stays well under the 240 seconds of the inactivity warning. The last round
    // runs what remains: 98000 ms is 60000 and then 38000.
    for (; ms > 0; ms -= 60000) {
      t_.caller->Type("k");
      RunFor(std::min<int64_t>(ms, 60000));
    }
  }
  void LimitIn(int32_t seconds) {
    t_.SetLine(18, std::to_string(seconds));
    // Idle time and the poll interval are counted afresh from the moment the limit is set.
    StartWatch(t_.door);
  }
  int64_t SecondsLeft() {
    return Difference(t_.door.session.limit_at, Timestamp::Of(t_.host.clock().Now()))
        .TotalSeconds();
  }

  TestDoor t_;
  RecordingFlow flow_;
  std::string sent_;
};

TEST_F(WatchTest, PollOrderWatchThenLocalKeyThenCaller) {
  t_.host.keyboard().Type("a");
  t_.caller->Type("b");
  EXPECT_EQ(PollInput(t_.door), PollResult::kLocalKey);
  t_.host.clock().Advance(2500);  // 45 ticks
  EXPECT_EQ(PollInput(t_.door), PollResult::kWatchDue);
  // PollInput does not read the key, so the same "a" is reported again once the watch has had its
  // turn.
  EXPECT_EQ(PollInput(t_.door), PollResult::kLocalKey);
  t_.host.keyboard().ReadKey();
  EXPECT_EQ(PollInput(t_.door), PollResult::kCallerChar);
  t_.caller->ReadCallerChar();
  EXPECT_EQ(PollInput(t_.door), PollResult::kNothing);
}

TEST_F(WatchTest, InactivityWarnsOnceAfterFourMinutesAndAgainAfterAKey) {
  RunFor(235000);
  EXPECT_EQ(CountOf(sent_, std::string(kAlert)), 0);
  RunFor(15000);
  EXPECT_EQ(CountOf(sent_, std::string(kAlert)), 1);
  RunFor(40000);  // 290 seconds idle: still one warning
  EXPECT_EQ(CountOf(sent_, std::string(kAlert)), 1);
  EXPECT_EQ(CountOf(t_.Log(), "Inactivity Warning."), 1);

  // The key comes after 290 idle seconds, before the timeout at 300, and starts a new idle spell.
  // At 239 seconds there is no new alert; by 244 the warning is due and a watch run has come
  // round.
  t_.caller->Type("x");
  RunFor(239000);
  EXPECT_EQ(CountOf(sent_, std::string(kAlert)), 1);
  RunFor(5000);
  EXPECT_EQ(CountOf(sent_, std::string(kAlert)), 2);
  EXPECT_EQ(CountOf(t_.Log(), "Inactivity Warning."), 2);
  EXPECT_EQ(flow_.keys, "x");
}

// Ten minutes pass, twice the timeout, with one local key a minute; the search for "Inactivity"
// would match the warning and the timeout alike.
TEST_F(WatchTest, LocalKeysCountAsActivity) {
  for (int i = 0; i < 10; ++i) {
    t_.host.keyboard().PressExtended(platform::scan::kF1);
    RunFor(60000);
  }
  EXPECT_EQ(CountOf(t_.Log(), "Inactivity"), 0);
}

TEST_F(WatchTest, FiveMinutesIdleEndsWithCode253) {
  int64_t start_ms = t_.host.clock().MonotonicMs();
  try {
    RunFor(310000);
    FAIL() << "the idle caller was not dropped";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.code(), platform::stop::kInactivity);
  }
  int64_t idle_ms = t_.host.clock().MonotonicMs() - start_ms;
  // 5460 ticks are about 300 seconds. Watch runs are 45 ticks apart, about 2.5 seconds, so the
  // drop may come that much later.
  EXPECT_GE(idle_ms, 299900);
  EXPECT_LE(idle_ms, 302600);
  std::string log = t_.Log();
  EXPECT_LT(log.find("Inactivity Warning."), log.find("Inactivity Timeout."));
  EXPECT_EQ(CountOf(t_.Log(), "Inactivity Timeout."), 1);
}

TEST_F(WatchTest, TimeWarningOnceThenAgainAfterF6MovesTheLimit) {
  // The warning is due 300 seconds before the limit, 100 seconds after the start: not yet sent at
  // 98 seconds, sent by 103.
  LimitIn(400);
  RunBusyFor(98000);
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 0);
  RunBusyFor(5000);
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 1);
  EXPECT_NE(sent_.find(std::string(kAlert) + std::string(kFiveMinutes) + "\r\n"),
            std::string::npos);
  RunBusyFor(29000);
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 1);

  t_.host.keyboard().PressExtended(platform::scan::kF6);
  t_.host.keyboard().PressExtended(platform::scan::kF6);
  RunFor(100);
  // 132 seconds have gone and two F6 presses add 60 each, which leaves 388. The extra 100 ms does
  // not count, as a Timestamp holds whole seconds.
  EXPECT_EQ(SecondsLeft(), 400 - 132 + 120);
  EXPECT_FALSE(t_.door.state.time_warned);
  RunBusyFor(85000);  // the new warning time is 220 seconds after the start
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 1);
  // This takes the run from about 217 to 223 seconds, past the new warning time.
  RunBusyFor(6000);
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 2);
  EXPECT_FALSE(t_.door.session_over());
}

TEST_F(WatchTest, TimeUpEndsTheSession) {
  LimitIn(310);
  // 305 seconds is still inside the limit of 310; the next 8 seconds leave room for a watch run
  // after it.
  RunBusyFor(305000);
  EXPECT_FALSE(t_.door.session_over());
  RunBusyFor(8000);
  EXPECT_TRUE(t_.door.session_over());
  EXPECT_NE(sent_.find(std::string(kAlert) + "\r\n" + std::string(kTimeIsUp) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(CountOf(t_.Log(), ": Session ended: time limit reached.\r\n"), 1);
}

TEST_F(WatchTest, F5TakesAMinuteOnlyWhenMoreThanAMinuteIsLeft) {
  // With 50 seconds left, taking a minute would put the limit in the past, so F5 leaves it alone.
  LimitIn(50);
  Timestamp limit = t_.door.session.limit_at;
  t_.host.keyboard().PressExtended(platform::scan::kF5);
  HandleLocalKey(t_.door, flow_);
  EXPECT_EQ(t_.door.session.limit_at, limit);

  LimitIn(120);
  limit = t_.door.session.limit_at;
  Timestamp warn = t_.door.session.warn_at;
  // Set by hand to show that moving the limit clears it, so that the warning can come again at its
  // new time.
  t_.door.state.time_warned = true;
  t_.host.keyboard().PressExtended(platform::scan::kF5);
  HandleLocalKey(t_.door, flow_);
  EXPECT_EQ(t_.door.session.limit_at, limit.Plus(-60));
  EXPECT_EQ(t_.door.session.warn_at, warn.Plus(-60));
  EXPECT_FALSE(t_.door.state.time_warned);
  // The time piece starts at column 57, index 56, and shows the new limit without a watch run in
  // between.
  EXPECT_EQ(t_.screen().RowText(25).substr(56, 14), "Time: 00:01:00");
}

TEST_F(WatchTest, F5WithDaysLeftTakesAMinute) {
  // The seconds beyond whole days are just 30, so a test of that part alone would refuse the key;
  // the days must count too.
  LimitIn(2 * 86400 + 30);
  t_.host.keyboard().PressExtended(platform::scan::kF5);
  HandleLocalKey(t_.door, flow_);
  EXPECT_EQ(SecondsLeft(), 2 * 86400 + 30 - 60);
}

TEST_F(WatchTest, F10ForcesTheCallerOff) {
  t_.host.keyboard().PressExtended(platform::scan::kF10);
  HandleLocalKey(t_.door, flow_);
  EXPECT_TRUE(t_.door.forced_off());
  EXPECT_EQ(t_.Sent(), "\r\nFORCED OFF\r\n\r\n");
  EXPECT_NE(t_.Log().find("Forced Off by SysOp"), std::string::npos);
}

TEST_F(WatchTest, CharacterKeysGoToTheFlowAndOtherExtendedKeysAreIgnored) {
  t_.host.keyboard().Type("q");
  t_.host.keyboard().PressExtended(platform::scan::kF2);
  t_.host.keyboard().Type("\r");
  // Half a second is shorter than the poll interval, so the watch does not run and sent_ shows the
  // effect of the keys alone.
  RunFor(500);
  EXPECT_EQ(flow_.keys, "q\r");
  EXPECT_FALSE(t_.door.forced_off());
  EXPECT_EQ(sent_, "");
}

TEST_F(WatchTest, WatchRedrawsTheTimeLeft) {
  LimitIn(3600);
  RunBusyFor(70000);
  // 3530 seconds are left, 00:58:50, but the last redraw may be up to an interval old; the final
  // digit is therefore left out.
  EXPECT_EQ(t_.screen().RowText(25).substr(56, 13), "Time: 00:58:5");
}

class MidnightWatchTest : public WatchTest {
 protected:
  MidnightWatchTest() : WatchTest(platform::DateTime{1996, 1, 3, 23, 55, 0, 0, 3}) {}
};

// The warning falls at 00:00:00, where the seconds of the day restart, so the comparison must look
// at the day first.
TEST_F(MidnightWatchTest, TimeLimitOnTheNextDayIsKept) {
  LimitIn(600);  // until 00:05:00 on the next day
  RunBusyFor(290000);
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 0);
  RunBusyFor(20000);
  EXPECT_EQ(CountOf(sent_, std::string(kFiveMinutes)), 1);
  RunBusyFor(287000);  // 23:59:57 + 5 minutes = 00:04:57
  EXPECT_FALSE(t_.door.session_over());
  EXPECT_EQ(t_.host.clock().Now().day, 4);
  RunBusyFor(6000);
  EXPECT_TRUE(t_.door.session_over());
}

TEST_F(MidnightWatchTest, IdleCallerIsDroppedAcrossMidnight) {
  t_.host.clock().Advance(180000);  // 23:58:00
  // Without a fresh start the three minutes just skipped would count as idle. The timeout then
  // falls near 00:03:00, after the tick count has restarted.
  StartWatch(t_.door);
  EXPECT_THROW(RunFor(310000), platform::RunTimeError);
  EXPECT_NE(t_.Log().find("Inactivity Timeout."), std::string::npos);
}

}  // namespace
}  // namespace kit
