/*
 * Checks the exact text of both status rows and how they are drawn on the fake console. The
 * fixture sets a long user name and a limit just over a day ahead, and tests then change single
 * drop file lines to reach the cuts and the other layout. The drawing tests read screen cells
 * back, with the cursor, window and attribute, to show that the door's own output is undisturbed.
 */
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
    t_.door.session.user_name = "Maximilian Lancaster";  // 20 characters
    // The limit is taken from the fake clock, so the time left is exactly 93784 seconds as long as
    // that clock stands still.
    t_.door.session.limit_at =
        Timestamp::Of(t_.host.clock().Now()).Plus(kDayTwoHoursThreeMinutesFourSeconds);
  }
  TestDoor t_;
};

TEST_F(StatusLinesTest, LineOneWithErrorCorrection) {
  EXPECT_EQ(BuildStatusLine(t_.door, 1),
            " Maximilian Lan, Nowhere, CA                (38400/MNP 8N1)             v1.08  ");
}

TEST_F(StatusLinesTest, LineOneWithoutErrorCorrection) {
  t_.door.session.error_correcting = false;
  // drop_lines counts from 0, so index 10 is what Line(11) returns. The town is cut to 18
  // characters, and the rate piece moves from column 44 to 48, which keeps its end at column 59.
  t_.door.session.drop_lines[10] = "A Very Long Town Name, ST";
  EXPECT_EQ(BuildStatusLine(t_.door, 1),
            " Maximilian Lan, A Very Long Town N             (38400 8N1)             v1.08  ");
}

TEST_F(StatusLinesTest, LineTwoWithTimeLeft) {
  EXPECT_EQ(BuildStatusLine(t_.door, 2),
            " Phone: 123-456-7890            Node: 1   Sec: 1000     Time: 26:03:04         ");
}

TEST_F(StatusLinesTest, LinesAreAlways79Characters) {
  // Both texts are longer than the whole row, so the pieces after them are pushed along and the
  // final cut decides the length.
  t_.door.session.drop_lines[1] = std::string(100, '9');   // connect rate
  t_.door.session.drop_lines[11] = std::string(100, '5');  // telephone
  EXPECT_EQ(BuildStatusLine(t_.door, 1).size(), kStatusWidth);
  EXPECT_EQ(BuildStatusLine(t_.door, 2).size(), kStatusWidth);
}

TEST(FormatTimeLeftTest, PadsAndCountsDaysAsHours) {
  // One day adds 24 hours to the 2 given in seconds.
  EXPECT_EQ(FormatTimeLeft({1, 2 * 3600 + 3 * 60 + 4}), "26:03:04");
  EXPECT_EQ(FormatTimeLeft({0, 59}), "00:00:59");
  EXPECT_EQ(FormatTimeLeft({4, 0}), "96:00:00");
  EXPECT_EQ(FormatTimeLeft({0, -5}), "00:00:00");
}

TEST_F(StatusLinesTest, DrawnOnRows24And25InWhiteOnBlue) {
  SetStatusLines(t_.door, BuildStatusLine(t_.door, 1), BuildStatusLine(t_.door, 2));
  platform::Screen& screen = t_.screen();
  EXPECT_EQ(screen.RowText(24).substr(0, 79), BuildStatusLine(t_.door, 1));
  EXPECT_EQ(screen.RowText(25).substr(0, 79), BuildStatusLine(t_.door, 2));
  for (int x = 1; x <= 79; ++x) {
    EXPECT_EQ(screen.At(x, 24).attr, 0x1F);
    EXPECT_EQ(screen.At(x, 25).attr, 0x1F);
  }
  EXPECT_EQ(screen.At(80, 25), platform::Cell{});  // column 80 is never written
  EXPECT_EQ(screen.window().top, 1);
  EXPECT_EQ(screen.window().bottom, 23);
  EXPECT_EQ(t_.Sent(), "");  // never sent to the caller
}

TEST_F(StatusLinesTest, DrawingKeepsCursorWindowAndAttribute) {
  SetStatusLines(t_.door, "one", "two");
  MoveCursor(t_.door, 5, 7);
  // The colour code sets attribute 0x0E, unlike the rows' 0x1F, so a missing restore would show.
  SendText(t_.door, "@0E@");
  UpdateStatusLines(t_.door, "uno", "dos");
  EXPECT_EQ(t_.screen().RowText(24).substr(0, 4), "uno ");
  EXPECT_EQ(t_.screen().WhereX(), 5);
  EXPECT_EQ(t_.screen().WhereY(), 7);
  EXPECT_EQ(t_.screen().attribute(), 0x0E);
  EXPECT_EQ(t_.screen().window().bottom, 23);
  // Writing a character proves the restored state in use: it lands at the old cursor in the old
  // colour.
  SendText(t_.door, "x");
  EXPECT_EQ(t_.screen().At(5, 7), (platform::Cell{'x', 0x0E}));
}

TEST_F(StatusLinesTest, ClearedWithGreyBlanksAndNotRedrawnAfterwards) {
  SetStatusLines(t_.door, "one", "two");
  ClearStatusLines(t_.door);
  for (int x = 1; x <= 79; ++x) {
    EXPECT_EQ(t_.screen().At(x, 24), (platform::Cell{' ', 0x07}));
    EXPECT_EQ(t_.screen().At(x, 25), (platform::Cell{' ', 0x07}));
  }
  // The stored texts are still "one" and "two", so a blank row here shows that the lines stay
  // disabled.
  ClearScreen(t_.door);
  EXPECT_EQ(t_.screen().RowText(24), std::string(80, ' '));
}

TEST_F(StatusLinesTest, NothingDrawnBeforeTheyAreSet) {
  UpdateStatusLines(t_.door, "one", "two");
  EXPECT_EQ(t_.screen().RowText(24), std::string(80, ' '));
  ClearStatusLines(t_.door);
  // A draw would have left 0x1F in this cell.
  EXPECT_EQ(t_.screen().At(1, 24).attr, 0x07);
}

}  // namespace
}  // namespace kit
