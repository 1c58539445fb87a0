#include "kit/session_watch.h"

#include <gtest/gtest.h>

#include "kit/door_main.h"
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

class RecordingFlow : public DoorFlow {
 public:
  void HandleKey(uint8_t key) override { keys.push_back(static_cast<char>(key)); }
  std::string keys;
};

// Runs the main loop's poll for a while of virtual time, as RunDoorLoop does, and keeps
// everything the caller was sent.
class WatchTest : public ::testing::Test {
 protected:
  explicit WatchTest(platform::DateTime start = platform::DateTime{1996, 1, 3, 9, 5, 7, 0, 3})
      : t(start) {
    t.OpenLog();
    StartWatch(t.door);
    SetStatusLines(t.door, BuildStatusLine(t.door, 1), BuildStatusLine(t.door, 2));
  }

  void RunFor(int64_t ms) {
    int64_t end = t.host.clock().MonotonicMs() + ms;
    while (t.host.clock().MonotonicMs() < end) {
      switch (PollInput(t.door)) {
        case PollResult::kLocalKey:
          HandleLocalKey(t.door, flow);
          break;
        case PollResult::kCallerChar:
          NoteActivity(t.door);
          flow.HandleKey(t.caller->ReadCallerChar());
          break;
        case PollResult::kWatchDue:
          WatchSession(t.door);
          break;
        case PollResult::kNothing:
          t.host.platform().WaitForInput(
              std::min<int64_t>(100, end - t.host.clock().MonotonicMs()));
          break;
      }
      sent += t.Sent();
    }
  }
  // Keeps the caller busy with a key every minute.
  void RunBusyFor(int64_t ms) {
    for (; ms > 0; ms -= 60000) {
      t.caller->Type("k");
      RunFor(std::min<int64_t>(ms, 60000));
    }
  }
  void LimitIn(int32_t seconds) {
    t.SetLine(18, std::to_string(seconds));
    StartWatch(t.door);
  }
  int64_t SecondsLeft() {
    return Difference(t.door.session.LimitAt, Timestamp::Of(t.host.clock().Now())).TotalSeconds();
  }

  TestDoor t;
  RecordingFlow flow;
  std::string sent;
};

TEST_F(WatchTest, PollOrderWatchThenLocalKeyThenCaller) {
  t.host.keyboard().Type("a");
  t.caller->Type("b");
  EXPECT_EQ(PollInput(t.door), PollResult::kLocalKey);
  t.host.clock().Advance(2500);  // 45 ticks
  EXPECT_EQ(PollInput(t.door), PollResult::kWatchDue);
  EXPECT_EQ(PollInput(t.door), PollResult::kLocalKey);
  t.host.keyboard().ReadKey();
  EXPECT_EQ(PollInput(t.door), PollResult::kCallerChar);
  t.caller->ReadCallerChar();
  EXPECT_EQ(PollInput(t.door), PollResult::kNothing);
}

TEST_F(WatchTest, InactivityWarnsOnceAfterFourMinutesAndAgainAfterAKey) {
  RunFor(235000);
  EXPECT_EQ(CountOf(sent, std::string(kAlert)), 0);
  RunFor(15000);
  EXPECT_EQ(CountOf(sent, std::string(kAlert)), 1);
  RunFor(40000);  // 290 seconds idle: still one warning
  EXPECT_EQ(CountOf(sent, std::string(kAlert)), 1);
  EXPECT_EQ(CountOf(t.Log(), "Inactivity Warning."), 1);

  t.caller->Type("x");
  RunFor(239000);
  EXPECT_EQ(CountOf(sent, std::string(kAlert)), 1);
  RunFor(5000);
  EXPECT_EQ(CountOf(sent, std::string(kAlert)), 2);
  EXPECT_EQ(CountOf(t.Log(), "Inactivity Warning."), 2);
  EXPECT_EQ(flow.keys, "x");
}

TEST_F(WatchTest, LocalKeysCountAsActivity) {
  for (int i = 0; i < 10; ++i) {
    t.host.keyboard().PressExtended(platform::scan::kF1);
    RunFor(60000);
  }
  EXPECT_EQ(CountOf(t.Log(), "Inactivity"), 0);
}

TEST_F(WatchTest, FiveMinutesIdleEndsWithCode253) {
  int64_t start_ms = t.host.clock().MonotonicMs();
  try {
    RunFor(310000);
    FAIL() << "the idle caller was not dropped";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.code(), platform::stop::kInactivity);
  }
  int64_t idle_ms = t.host.clock().MonotonicMs() - start_ms;
  EXPECT_GE(idle_ms, 299900);
  EXPECT_LE(idle_ms, 302600);
  std::string log = t.Log();
  EXPECT_LT(log.find("Inactivity Warning."), log.find("Inactivity Timeout."));
  EXPECT_EQ(CountOf(t.Log(), "Inactivity Timeout."), 1);
}

TEST_F(WatchTest, TimeWarningOnceThenAgainAfterF6MovesTheLimit) {
  LimitIn(400);
  RunBusyFor(98000);
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 0);
  RunBusyFor(5000);
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 1);
  EXPECT_NE(sent.find(std::string(kAlert) + std::string(kFiveMinutes) + "\r\n"), std::string::npos);
  RunBusyFor(29000);
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 1);

  t.host.keyboard().PressExtended(platform::scan::kF6);
  t.host.keyboard().PressExtended(platform::scan::kF6);
  RunFor(100);
  EXPECT_EQ(SecondsLeft(), 400 - 132 + 120);
  EXPECT_FALSE(t.door.state.TimeWarned);
  RunBusyFor(85000);  // the new warning time is 220 seconds after the start
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 1);
  RunBusyFor(6000);
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 2);
  EXPECT_FALSE(t.door.state.SessionOver);
}

TEST_F(WatchTest, TimeUpEndsTheSession) {
  LimitIn(310);
  RunBusyFor(305000);
  EXPECT_FALSE(t.door.state.SessionOver);
  RunBusyFor(8000);
  EXPECT_TRUE(t.door.state.SessionOver);
  EXPECT_NE(sent.find(std::string(kAlert) + "\r\n" + std::string(kTimeIsUp) + "\r\n"),
            std::string::npos);
}

TEST_F(WatchTest, F5TakesAMinuteOnlyWhenMoreThanAMinuteIsLeft) {
  LimitIn(50);
  Timestamp limit = t.door.session.LimitAt;
  t.host.keyboard().PressExtended(platform::scan::kF5);
  HandleLocalKey(t.door, flow);
  EXPECT_EQ(t.door.session.LimitAt, limit);

  LimitIn(120);
  limit = t.door.session.LimitAt;
  Timestamp warn = t.door.session.WarnAt;
  t.door.state.TimeWarned = true;
  t.host.keyboard().PressExtended(platform::scan::kF5);
  HandleLocalKey(t.door, flow);
  EXPECT_EQ(t.door.session.LimitAt, limit.Plus(-60));
  EXPECT_EQ(t.door.session.WarnAt, warn.Plus(-60));
  EXPECT_FALSE(t.door.state.TimeWarned);
  EXPECT_EQ(t.screen().RowText(25).substr(56, 14), "Time: 00:01:00");
}

TEST_F(WatchTest, F5WithDaysLeftTakesAMinute) {
  LimitIn(2 * 86400 + 30);
  t.host.keyboard().PressExtended(platform::scan::kF5);
  HandleLocalKey(t.door, flow);
  EXPECT_EQ(SecondsLeft(), 2 * 86400 + 30 - 60);
}

TEST_F(WatchTest, F10ForcesTheCallerOff) {
  t.host.keyboard().PressExtended(platform::scan::kF10);
  HandleLocalKey(t.door, flow);
  EXPECT_TRUE(t.door.state.ForcedOff);
  EXPECT_EQ(t.Sent(), "\r\nFORCED OFF\r\n\r\n");
  EXPECT_NE(t.Log().find("Forced Off by SysOp"), std::string::npos);
}

TEST_F(WatchTest, CharacterKeysGoToTheFlowAndOtherExtendedKeysAreIgnored) {
  t.host.keyboard().Type("q");
  t.host.keyboard().PressExtended(platform::scan::kF2);
  t.host.keyboard().Type("\r");
  RunFor(500);
  EXPECT_EQ(flow.keys, "q\r");
  EXPECT_FALSE(t.door.state.ForcedOff);
  EXPECT_EQ(sent, "");
}

TEST_F(WatchTest, WatchRedrawsTheTimeLeft) {
  LimitIn(3600);
  RunBusyFor(70000);
  EXPECT_EQ(t.screen().RowText(25).substr(56, 13), "Time: 00:58:5");
}

class MidnightWatchTest : public WatchTest {
 protected:
  MidnightWatchTest() : WatchTest(platform::DateTime{1996, 1, 3, 23, 55, 0, 0, 3}) {}
};

TEST_F(MidnightWatchTest, TimeLimitOnTheNextDayIsKept) {
  LimitIn(600);  // until 00:05:00 on the next day
  RunBusyFor(290000);
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 0);
  RunBusyFor(20000);
  EXPECT_EQ(CountOf(sent, std::string(kFiveMinutes)), 1);
  RunBusyFor(287000);  // 23:59:57 + 5 minutes = 00:04:57
  EXPECT_FALSE(t.door.state.SessionOver);
  EXPECT_EQ(t.host.clock().Now().day, 4);
  RunBusyFor(6000);
  EXPECT_TRUE(t.door.state.SessionOver);
}

TEST_F(MidnightWatchTest, IdleCallerIsDroppedAcrossMidnight) {
  t.host.clock().Advance(180000);  // 23:58:00
  StartWatch(t.door);
  EXPECT_THROW(RunFor(310000), platform::RunTimeError);
  EXPECT_NE(t.Log().find("Inactivity Timeout."), std::string::npos);
}

}  // namespace
}  // namespace kit
