#include "kit/status_lines.h"

#include <gtest/gtest.h>

#include "kit/door_test_support.h"
#include "kit/output.h"

namespace kit {
namespace {

using testing::TestDoor;

constexpr int32_t kDayTwoHoursThreeMinutesFourSeconds = 86400 + 2 * 3600 + 3 * 60 + 4;

class StatusLinesTest : public ::testing::Test {
 protected:
  StatusLinesTest() {
    t.door.session.UserName = "Maximilian Lancaster";  // 20 characters
    t.door.session.LimitAt =
        Timestamp::Of(t.host.clock().Now()).Plus(kDayTwoHoursThreeMinutesFourSeconds);
  }
  TestDoor t;
};

TEST_F(StatusLinesTest, LineOneWithErrorCorrection) {
  EXPECT_EQ(BuildStatusLine(t.door, 1),
            " Maximilian Lan, Nowhere, CA                (38400/MNP 8N1)             v1.08  ");
}

TEST_F(StatusLinesTest, LineOneWithoutErrorCorrection) {
  t.door.session.ErrorCorrecting = false;
  t.door.session.DropLines[10] = "A Very Long Town Name, ST";
  EXPECT_EQ(BuildStatusLine(t.door, 1),
            " Maximilian Lan, A Very Long Town N             (38400 8N1)             v1.08  ");
}

TEST_F(StatusLinesTest, LineTwoWithTimeLeft) {
  EXPECT_EQ(BuildStatusLine(t.door, 2),
            " Phone: 123-456-7890            Node: 1   Sec: 1000     Time: 26:03:04         ");
}

TEST_F(StatusLinesTest, LinesAreAlways79Characters) {
  t.door.session.DropLines[1] = std::string(100, '9');   // connect rate
  t.door.session.DropLines[11] = std::string(100, '5');  // telephone
  EXPECT_EQ(BuildStatusLine(t.door, 1).size(), kStatusWidth);
  EXPECT_EQ(BuildStatusLine(t.door, 2).size(), kStatusWidth);
}

TEST(FormatTimeLeftTest, PadsAndCountsDaysAsHours) {
  EXPECT_EQ(FormatTimeLeft({1, 2 * 3600 + 3 * 60 + 4}), "26:03:04");
  EXPECT_EQ(FormatTimeLeft({0, 59}), "00:00:59");
  EXPECT_EQ(FormatTimeLeft({4, 0}), "96:00:00");
  EXPECT_EQ(FormatTimeLeft({0, -5}), "00:00:00");
}

TEST_F(StatusLinesTest, DrawnOnRows24And25InWhiteOnBlue) {
  SetStatusLines(t.door, BuildStatusLine(t.door, 1), BuildStatusLine(t.door, 2));
  platform::Screen& screen = t.screen();
  EXPECT_EQ(screen.RowText(24).substr(0, 79), BuildStatusLine(t.door, 1));
  EXPECT_EQ(screen.RowText(25).substr(0, 79), BuildStatusLine(t.door, 2));
  for (int x = 1; x <= 79; ++x) {
    EXPECT_EQ(screen.At(x, 24).attr, 0x1F);
    EXPECT_EQ(screen.At(x, 25).attr, 0x1F);
  }
  EXPECT_EQ(screen.At(80, 25), platform::Cell{});  // column 80 is never written
  EXPECT_EQ(screen.window().top, 1);
  EXPECT_EQ(screen.window().bottom, 23);
  EXPECT_EQ(t.Sent(), "");  // never sent to the caller
}

TEST_F(StatusLinesTest, DrawingKeepsCursorWindowAndAttribute) {
  SetStatusLines(t.door, "one", "two");
  MoveCursor(t.door, 5, 7);
  SendText(t.door, "@0E@");
  UpdateStatusLines(t.door, "uno", "dos");
  EXPECT_EQ(t.screen().RowText(24).substr(0, 4), "uno ");
  EXPECT_EQ(t.screen().WhereX(), 5);
  EXPECT_EQ(t.screen().WhereY(), 7);
  EXPECT_EQ(t.screen().attribute(), 0x0E);
  EXPECT_EQ(t.screen().window().bottom, 23);
  SendText(t.door, "x");
  EXPECT_EQ(t.screen().At(5, 7), (platform::Cell{'x', 0x0E}));
}

TEST_F(StatusLinesTest, ClearedWithGreyBlanksAndNotRedrawnAfterwards) {
  SetStatusLines(t.door, "one", "two");
  ClearStatusLines(t.door);
  for (int x = 1; x <= 79; ++x) {
    EXPECT_EQ(t.screen().At(x, 24), (platform::Cell{' ', 0x07}));
    EXPECT_EQ(t.screen().At(x, 25), (platform::Cell{' ', 0x07}));
  }
  ClearScreen(t.door);
  EXPECT_EQ(t.screen().RowText(24), std::string(80, ' '));
}

TEST_F(StatusLinesTest, NothingDrawnBeforeTheyAreSet) {
  UpdateStatusLines(t.door, "one", "two");
  EXPECT_EQ(t.screen().RowText(24), std::string(80, ' '));
  ClearStatusLines(t.door);
  EXPECT_EQ(t.screen().At(1, 24).attr, 0x07);
}

}  // namespace
}  // namespace kit
