/*
 * Checks the screen model through its public methods, and Console::Flush through a display that
 * counts its calls. Most tests set a window, an attribute and a cursor position, write bytes, and
 * then read back cells, row text or the cursor. Reads by At and RowText use absolute coordinates,
 * while GotoXY, WhereX and WhereY are relative to the window, so the two agree only where the
 * window starts at column 1, row 1. Cursor movement and window clamping are table-driven.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace platform {
namespace {

// The door's layout: output in rows 1-23, status lines on 24 and 25.
constexpr Window kDoorWindow{1, 1, 80, 23};

// On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
// string.
std::string Trimmed(const Screen& screen, int y) {
  std::string row = screen.RowText(y);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

class ScreenTest : public ::testing::Test {
 protected:
  // Status lines drawn the way the door draws them: full window, rows 24-25 in 1Fh.
  void DrawStatusLines() {
    // Rows 24 and 25 can only be reached with the full window; under kDoorWindow GotoXY would
    // ignore them.
    screen_.SetWindow(Window{1, 1, 80, 25});
    screen_.SetAttribute(0x1F);
    screen_.GotoXY(1, 24);
    screen_.Write("STATUS ONE");
    screen_.GotoXY(1, 25);
    screen_.Write("STATUS TWO");
    screen_.SetAttribute(0x07);
    // Also homes the cursor, so a test's next Write starts at row 1.
    screen_.SetWindow(kDoorWindow);
  }

  Screen screen_;
};

TEST_F(ScreenTest, StartsBlankGreyOnBlackWithCursorHome) {
  EXPECT_EQ(screen_.At(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_.At(80, 25), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 1);
  EXPECT_EQ(screen_.RowText(1), std::string(80, ' '));
}

// A change of attribute applies to later glyphs only: "$" keeps 0Eh after the switch to 1Fh, and
// the untouched third cell keeps the initial 07h.
TEST_F(ScreenTest, WritesInTheCurrentAttributePerCell) {
  screen_.SetAttribute(0x0E);
  screen_.Write("$");
  screen_.SetAttribute(0x1F);
  screen_.Write("5");
  EXPECT_EQ(screen_.At(1, 1), (Cell{'$', 0x0E}));
  EXPECT_EQ(screen_.At(2, 1), (Cell{'5', 0x1F}));
  EXPECT_EQ(screen_.At(3, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_.WhereX(), 3);
}

// Control bytes and wrapping: each case starts at a cursor position inside kDoorWindow and
// writes bytes; the cursor is then where expected.
struct CursorCase {
  const char* name;
  int start_x, start_y;
  std::string bytes;
  int end_x, end_y;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CursorCase.
void PrintTo(const CursorCase& c, std::ostream* os) {
  *os << c.name << ": from " << c.start_x << "," << c.start_y << " "
      << ::testing::PrintToString(c.bytes) << " to " << c.end_x << "," << c.end_y;
}

class ScreenCursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ScreenCursorTest, EndsWhereExpected) {
  const CursorCase& c = GetParam();
  Screen screen;
  screen.SetWindow(kDoorWindow);
  // kDoorWindow starts at (1, 1), so the table's positions are both relative and absolute.
  screen.GotoXY(c.start_x, c.start_y);
  screen.Write(c.bytes);
  EXPECT_EQ(screen.WhereX(), c.end_x);
  EXPECT_EQ(screen.WhereY(), c.end_y);
}

// The two long-run cases end a run of glyphs with a control byte. In the last one, twelve glyphs
// take the cursor from column 1 to 13, the line feed keeps that column, and "cd" ends at 15 on row
// 6.
INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenCursorTest,
    ::testing::Values(CursorCase{"CarriageReturnToColumnOne", 10, 5, "\r", 1, 5},
                      CursorCase{"LineFeedKeepsColumn", 10, 5, "\n", 10, 6},
                      CursorCase{"CrLf", 10, 5, "\r\n", 1, 6},
                      CursorCase{"BackspaceOneLeft", 10, 5, "\b", 9, 5},
                      CursorCase{"BackspaceStopsAtLeftEdge", 2, 5, "\b\b\b", 1, 5},
                      CursorCase{"BellDoesNotMove", 10, 5, "\a", 10, 5},
                      CursorCase{"GlyphAdvances", 10, 5, "ab", 12, 5},
                      CursorCase{"LastColumnWrapsAtOnce", 80, 5, "x", 1, 6},
                      CursorCase{"LineFeedAtBottomStaysOnBottom", 7, 23, "\n", 7, 23},
                      CursorCase{"WrapAtBottomCornerStaysOnBottom", 80, 23, "x", 1, 23},
                      CursorCase{"CarriageReturnAfterALongRun", 1, 5, "0123456789\r", 1, 5},
                      CursorCase{"LineFeedInsideALongRun", 1, 5, "0123456789ab\ncd", 15, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// The cursor goes from column 3 back to 2, but the "b" there stays until something is written over
// it.
TEST_F(ScreenTest, BackspaceMovesWithoutErasing) {
  screen_.Write("ab\b");
  EXPECT_EQ(Trimmed(screen_, 1), "ab");
  EXPECT_EQ(screen_.WhereX(), 2);
}

TEST_F(ScreenTest, BellIsCountedNotDrawn) {
  screen_.Write("a\ab\a");
  EXPECT_EQ(screen_.bells(), 2);
  EXPECT_EQ(Trimmed(screen_, 1), "ab");
}

TEST_F(ScreenTest, ALongRunGoesIntoItsCellsInTheCurrentAttribute) {
  // The 26 glyphs exercise each path of FillCells where SSE2 is in use and a Cell is two bytes:
  // one block of sixteen, two of four and two single cells. 01h and 0Ch sit inside the run to show
  // that they do not end it.
  const std::string text = "abcdefghijklm\x01\x0cz0123456789";
  screen_.SetAttribute(0x1E);
  screen_.Write(text);
  EXPECT_EQ(screen_.RowText(1).substr(0, text.size()), text);
  for (int x = 1; x <= static_cast<int>(text.size()); ++x) {
    EXPECT_EQ(screen_.At(x, 1).attr, 0x1E) << "column " << x;
  }
  // The cell just after the run shows that the block stores write nothing past its end.
  EXPECT_EQ(screen_.At(static_cast<int>(text.size()) + 1, 1), (Cell{' ', 0x07}));
}

TEST_F(ScreenTest, ControlRangeBytesOtherThanTheFourAreGlyphs) {
  // The explicit length makes the string exactly these four bytes: 01h, ESC, form feed and tab.
  screen_.Write(std::string("\x01\x1b\x0c\t", 4));
  EXPECT_EQ(screen_.RowText(1).substr(0, 4), std::string("\x01\x1b\x0c\t", 4));
}

TEST_F(ScreenTest, ScrollInsideTheDoorWindowLeavesStatusLinesAlone) {
  DrawStatusLines();
  for (int i = 1; i <= 23; ++i) screen_.Write("line " + std::to_string(i) + "\r\n");
  // 23 lines and a final new line: the first line has scrolled away.
  EXPECT_EQ(Trimmed(screen_, 1), "line 2");
  EXPECT_EQ(Trimmed(screen_, 22), "line 23");
  EXPECT_EQ(Trimmed(screen_, 23), "");
  EXPECT_EQ(Trimmed(screen_, 24), "STATUS ONE");
  EXPECT_EQ(Trimmed(screen_, 25), "STATUS TWO");
  EXPECT_EQ(screen_.At(1, 24).attr, 0x1F);
  EXPECT_EQ(screen_.WhereY(), 23);
}

TEST_F(ScreenTest, ScrollFillsTheNewRowInTheCurrentAttribute) {
  screen_.SetWindow(kDoorWindow);
  screen_.GotoXY(1, 23);
  // Set after the window and before the line feed, so only the row the scroll brings in can take
  // 30h; row 22 receives the old row 23, still in 07h.
  screen_.SetAttribute(0x30);
  screen_.Write("\n");
  EXPECT_EQ(screen_.At(40, 23), (Cell{' ', 0x30}));
  EXPECT_EQ(screen_.At(40, 22), (Cell{' ', 0x07}));
}

TEST_F(ScreenTest, LongTextWrapsAtTheWindowsRightEdge) {
  // This window is ten columns wide, so "0123456789" fills columns 11-20 of row 3 and "ABCDE" goes
  // to columns 11-15 of row 4. The cursor is then at absolute column 16, which is 6 in the window.
  screen_.SetWindow(Window{11, 3, 20, 6});
  screen_.Write("0123456789ABCDE");
  EXPECT_EQ(screen_.RowText(3).substr(10, 10), "0123456789");
  EXPECT_EQ(screen_.RowText(4).substr(10, 5), "ABCDE");
  EXPECT_EQ(screen_.At(21, 3).ch, ' ');
  EXPECT_EQ(screen_.WhereX(), 6);
  EXPECT_EQ(screen_.WhereY(), 2);
}

TEST_F(ScreenTest, NarrowWindowScrollsOnlyItsOwnColumns) {
  screen_.Write("outside outside outside");
  screen_.GotoXY(1, 2);
  screen_.Write("outside outside outside");
  // Columns 5-10 are six wide, so each six-letter write fills a row exactly and wraps at once.
  screen_.SetWindow(Window{5, 1, 10, 2});
  screen_.Write("aaaaaa");  // row 1 of the window, wraps to row 2
  screen_.Write("bbbbbb");  // fills row 2, then scrolls
  // The scroll moves the b's up over the a's and blanks the window's part of row 2. Columns 1-4
  // ("outs") and 11-12 ("ts") lie outside and keep their text.
  EXPECT_EQ(screen_.RowText(1).substr(0, 12), "outsbbbbbbts");
  EXPECT_EQ(screen_.RowText(2).substr(0, 12), "outs      ts");
}

// Full-width windows scroll by turning rows round; a narrow window scrolled afterwards, and
// every read, must still see the rows in screen order.
TEST_F(ScreenTest, TurnedRowsKeepTheirOrderForNarrowWindowsAndClears) {
  DrawStatusLines();
  // The first 22 lines reach row 23 without a scroll, and the other 18 scroll once each. Row 1
  // then shows "row 19", row 22 "row 40", and row 23 is blank.
  for (int i = 1; i <= 40; ++i) screen_.Write("row " + std::to_string(i) + "\r\n");
  screen_.SetWindow(Window{1, 20, 80, 25});  // a second full-width window over the status lines
  // From row 20 five line feeds reach row 25 and the sixth scrolls. That leaves "row 39" on row
  // 20, "row 40" on 21, a blank row 22 and the status lines on 23 and 24, with "last" on 25.
  screen_.Write("\n\n\n\n\n\nlast");
  screen_.SetWindow(Window{1, 1, 6, 23});
  screen_.GotoXY(1, 23);
  // Six columns are narrower than the screen, so this scroll copies cells between rows whose
  // starts have already been turned round.
  screen_.Write("\n");
  EXPECT_EQ(Trimmed(screen_, 1), "row 20");
  EXPECT_EQ(Trimmed(screen_, 18), "row 37");
  // Rows 20-25 went up five times, then columns 1-6 of rows 1-23 once.
  EXPECT_EQ(Trimmed(screen_, 19), "row 39");
  // Row 22 was blank and takes "STATUS" from row 23, which keeps only the part from column 7 on.
  EXPECT_EQ(Trimmed(screen_, 22), "STATUS");
  EXPECT_EQ(Trimmed(screen_, 23), "       ONE");
  EXPECT_EQ(Trimmed(screen_, 24), "STATUS TWO");
  EXPECT_EQ(Trimmed(screen_, 25), "last");
  // Clearing the full window reaches all 25 rows through the turned row starts; a row start held
  // twice would leave some row uncleared.
  screen_.SetWindow(Window{1, 1, 80, 25});
  screen_.ClearWindow();
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(Trimmed(screen_, y), "") << y;
}

TEST_F(ScreenTest, CarriageReturnGoesToTheWindowsFirstColumn) {
  screen_.SetWindow(Window{5, 1, 10, 2});
  // The return goes to column 5, not 1, so "X" replaces the "a" and the cursor ends one column to
  // its right.
  screen_.Write("ab\rX");
  EXPECT_EQ(screen_.At(5, 1).ch, 'X');
  EXPECT_EQ(screen_.cursor_x(), 6);
}

TEST_F(ScreenTest, ClearWindowFillsInTheCurrentAttributeAndHomes) {
  DrawStatusLines();
  screen_.Write("text\r\nmore");
  // DrawStatusLines left kDoorWindow in force, so the clear covers rows 1-23 and must not touch
  // the status lines.
  screen_.SetAttribute(0x17);
  screen_.ClearWindow();
  EXPECT_EQ(screen_.At(1, 1), (Cell{' ', 0x17}));
  EXPECT_EQ(screen_.At(80, 23), (Cell{' ', 0x17}));
  EXPECT_EQ(Trimmed(screen_, 24), "STATUS ONE");
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 1);
}

TEST_F(ScreenTest, ClearToEndOfLineStopsAtTheWindowEdgeAndKeepsTheCursor) {
  // Fills row 1 to its last column, so that any cell cleared outside columns 11-60 would show as a
  // missing "#".
  screen_.Write(std::string(80, '#'));
  screen_.SetWindow(Window{1, 1, 60, 23});
  screen_.GotoXY(11, 1);
  screen_.SetAttribute(0x1E);
  screen_.ClearToEndOfLine();
  EXPECT_EQ(screen_.RowText(1), std::string(10, '#') + std::string(50, ' ') + std::string(20, '#'));
  EXPECT_EQ(screen_.At(11, 1).attr, 0x1E);
  EXPECT_EQ(screen_.At(61, 1).attr, 0x07);
  EXPECT_EQ(screen_.WhereX(), 11);
}

TEST_F(ScreenTest, GotoXYIsRelativeToTheWindowAndIgnoredOutsideIt) {
  screen_.SetWindow(Window{11, 6, 30, 10});
  // Column 2 of a window starting at 11 is absolute 12, and row 3 of one starting at 6 is absolute
  // 8.
  screen_.GotoXY(2, 3);
  EXPECT_EQ(screen_.cursor_x(), 12);
  EXPECT_EQ(screen_.cursor_y(), 8);
  // The window is 20 columns by 5 rows, so 21 and 6 are the first values past its edges. The
  // cursor has to stay at (2, 3) after each of them.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {21, 1}, {1, 6}, {-3, 2}}) {
    screen_.GotoXY(x, y);
    EXPECT_EQ(screen_.WhereX(), 2) << x << "," << y;
    EXPECT_EQ(screen_.WhereY(), 3) << x << "," << y;
  }
  // The far corner itself is still inside.
  screen_.GotoXY(20, 5);
  EXPECT_EQ(screen_.cursor_x(), 30);
  EXPECT_EQ(screen_.cursor_y(), 10);
}

struct WindowCase {
  const char* name;
  Window requested;
  Window expected;
};

std::string WindowText(const Window& w) {
  return "(" + std::to_string(w.left) + "," + std::to_string(w.top) + ")-(" +
         std::to_string(w.right) + "," + std::to_string(w.bottom) + ")";
}

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name << ": " << WindowText(c.requested) << " gives " << WindowText(c.expected);
}

class SetWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SetWindowTest, ClampsToTheScreenOrIgnoresAnEmptyWindow) {
  Screen screen;
  // Gives a refused request a known window to fall back on: the inverted case expects kDoorWindow
  // unchanged.
  screen.SetWindow(kDoorWindow);
  screen.GotoXY(5, 5);
  screen.SetWindow(GetParam().requested);
  Window w = screen.window();
  Window e = GetParam().expected;
  EXPECT_EQ(std::vector<int>({w.left, w.top, w.right, w.bottom}),
            std::vector<int>({e.left, e.top, e.right, e.bottom}));
}

// In the clamped case 0 and -2 rise to 1 while 81 and 30 drop to 80 and 25. The inverted case has
// both columns on the screen, but 40 is right of 20, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Windows, SetWindowTest,
    ::testing::Values(WindowCase{"Inside", {2, 3, 40, 20}, {2, 3, 40, 20}},
                      WindowCase{"WholeScreen", {1, 1, 80, 25}, {1, 1, 80, 25}},
                      WindowCase{"ClampedToTheScreen", {0, -2, 81, 30}, {1, 1, 80, 25}},
                      WindowCase{"InvertedIsIgnored", {40, 1, 20, 23}, kDoorWindow},
                      WindowCase{"SingleCell", {80, 25, 80, 25}, {80, 25, 80, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, SetWindowHomesTheCursor) {
  screen_.GotoXY(30, 20);
  screen_.SetWindow(Window{5, 4, 50, 20});
  EXPECT_EQ(screen_.cursor_x(), 5);
  EXPECT_EQ(screen_.cursor_y(), 4);
}

// Column 0 and column 81 lie just past each side; a row past the bottom gives an empty string, not
// 80 blanks.
TEST_F(ScreenTest, OutOfRangeReadsAreBlank) {
  EXPECT_EQ(screen_.At(0, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_.At(81, 25), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_.RowText(26), "");
}

TEST_F(ScreenTest, VersionGrowsWithEveryChange) {
  uint64_t v = screen_.version();
  // Remembers the version it saw, so each call reports only what happened since the call before.
  auto changed = [&] {
    bool grew = screen_.version() > v;
    v = screen_.version();
    return grew;
  };
  screen_.Write("a");
  EXPECT_TRUE(changed());
  // A bell draws nothing and leaves the cursor alone, yet it counts as a change.
  screen_.Write("\a");
  EXPECT_TRUE(changed());
  screen_.GotoXY(3, 3);
  EXPECT_TRUE(changed());
  screen_.ClearToEndOfLine();
  EXPECT_TRUE(changed());
  screen_.ClearWindow();
  EXPECT_TRUE(changed());
  screen_.SetWindow(kDoorWindow);
  EXPECT_TRUE(changed());
  // An empty Write and a refused GotoXY both return before the version is raised, so one check
  // covers the two.
  screen_.Write("");
  screen_.GotoXY(0, 0);
  EXPECT_FALSE(changed());
}

// Counts what the console hands it.
class CountingDisplay : public Display {
 public:
  // The counter belongs to the test, because the Console takes ownership of the display and the
  // test keeps no pointer to it.
  explicit CountingDisplay(int* refreshes) : refreshes_(refreshes) {}
  void Refresh(const Screen&) override { ++*refreshes_; }

 private:
  int* refreshes_;
};

TEST(ConsoleTest, FlushRefreshesOnlyWhenTheScreenChanged) {
  // Declared before the console, so it outlives the display that points at it.
  int refreshes = 0;
  Console console(std::make_unique<CountingDisplay>(&refreshes));
  EXPECT_FALSE(console.headless());
  console.Flush();
  EXPECT_EQ(refreshes, 1);  // the first picture
  console.Flush();
  EXPECT_EQ(refreshes, 1);
  console.screen().Write("x");
  // The second Flush finds the version already shown, so the single Write costs one refresh.
  console.Flush();
  console.Flush();
  EXPECT_EQ(refreshes, 2);
}

TEST(ConsoleTest, HeadlessFlushDoesNothing) {
  Console console;
  EXPECT_TRUE(console.headless());
  // Without a display Flush returns at once, but the model still takes the text and can be read.
  console.screen().Write("x");
  console.Flush();
  EXPECT_EQ(console.screen().At(1, 1).ch, 'x');
}

}  // namespace
}  // namespace platform
