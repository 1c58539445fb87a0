/*
 * Checks the output routines from both ends: the exact bytes a caller receives and the cells,
 * cursor and bell count of the local console. A table of marker texts runs twice, once for an ANSI
 * caller and once after PlainCaller(). The remaining tests cover what a byte comparison cannot
 * show, such as console colours, scrolling and the status rows. Sent() empties what it returns, so
 * setup output is dropped by calling it before the step under test.
 */
#include "kit/output.h"

#include <gtest/gtest.h>

#include <ostream>

#include "kit/door_test_support.h"
#include "kit/status_lines.h"

namespace kit {
namespace {

using testing::TestDoor;

// One text with the bytes expected by both kinds of caller; the two differ where a colour or a
// clear is involved.
struct MarkerCase {
  const char* label;
  std::string text;
  std::string substitution;
  LineEnd end;
  std::string to_ansi;   // bytes an ANSI caller gets
  std::string to_plain;  // bytes a caller without ANSI gets
};

// Found by GoogleTest through argument-dependent lookup; it prints escape bytes readably when a
// case fails.
void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << c.label << ": " << ::testing::PrintToString(c.text) << " (@SUB@ "
      << ::testing::PrintToString(c.substitution) << ", line end " << static_cast<int>(c.end)
      << ") to ANSI " << ::testing::PrintToString(c.to_ansi) << ", to plain "
      << ::testing::PrintToString(c.to_plain);
}

// "blink_half" shows the top bit being dropped: 0x8F sends the same sequence as 0x0F would.
// "not_hex" falls back to attribute 0, sent as 0;30;40. In "cls" the first H after the last
// bracket ends the cursor-home sequence and the second begins "Hi". "sub_empty" keeps both blanks
// around the placeholder.
const MarkerCase kMarkerCases[] = {
    {"colour", "Amount @0E@12.50", "", LineEnd::kNone, "Amount \x1b[1;33;40m12.50", "Amount 12.50"},
    {"white_on_blue", "@1F@x", "", LineEnd::kNone, "\x1b[1;37;44mx", "x"},
    {"lower_case_hex", "@1f@x", "", LineEnd::kNone, "\x1b[1;37;44mx", "x"},
    {"blink_half", "@8F@x", "", LineEnd::kNone, "\x1b[1;37;40mx", "x"},
    {"not_hex", "@ZZ@x", "", LineEnd::kNone, "\x1b[0;30;40mx", "x"},
    {"lone_at", "mail a@b", "", LineEnd::kNone, "mail a@b", "mail a@b"},
    {"empty_marker", "x@@y", "", LineEnd::kNone, "xy", "xy"},
    {"unknown_marker", "a@HELLO@b", "", LineEnd::kNone, "ab", "ab"},
    {"cls", "@CLS@Hi", "", LineEnd::kNone, "\x1b[2J\x1b[HHi", "\x0cHi"},
    {"cls_lower_case", "@cls@Hi", "", LineEnd::kNone, "\x1b[2J\x1b[HHi", "\x0cHi"},
    {"sub", "Pay @SUB@ now", "$5.00", LineEnd::kNone, "Pay $5.00 now", "Pay $5.00 now"},
    {"sub_empty", "Pay @SUB@ now", "", LineEnd::kNone, "Pay  now", "Pay  now"},
    {"sub_other_case", "Pay @Sub@", "$1", LineEnd::kNone, "Pay $1", "Pay $1"},
    {"sub_coloured", "[@SUB@]", "@0C@red", LineEnd::kNone, "[\x1b[1;31;40mred]", "[red]"},
    {"bell_marker", "@bell@!", "", LineEnd::kNone, "\x07!", "\x07!"},
    {"bell_character", "\x07!", "", LineEnd::kNone, "\x07!", "\x07!"},
    {"form_feed", "\x0cHi", "", LineEnd::kNone, "\x0cHi", "\x0cHi"},
    {"new_line", "Hi", "", LineEnd::kNewLine, "Hi\r\n", "Hi\r\n"},
    {"return", "Hi", "", LineEnd::kReturn, "Hi\r", "Hi\r"},
    {"code_page_437", "\xDA\xC4\xBF \xFE", "", LineEnd::kNone, "\xDA\xC4\xBF \xFE",
     "\xDA\xC4\xBF \xFE"},
};

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, AnsiCaller) {
  TestDoor t;
  SendText(t.door, GetParam().text, GetParam().substitution, GetParam().end);
  EXPECT_EQ(t.Sent(), GetParam().to_ansi);
}

TEST_P(MarkerTest, PlainCaller) {
  TestDoor t;
  // A TestDoor starts with an ANSI caller, as the test above relies on, so the plain one has to be
  // asked for.
  t.PlainCaller();
  SendText(t.door, GetParam().text, GetParam().substitution, GetParam().end);
  EXPECT_EQ(t.Sent(), GetParam().to_plain);
}

INSTANTIATE_TEST_SUITE_P(SendText, MarkerTest, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The A before the marker must keep 0x07, which fails if the console text is not written before
// the colour changes. For the plain caller the marker has no effect on the console either.
TEST(SendTextTest, ColourMarkerColoursConsoleOnlyForAnsiCaller) {
  TestDoor ansi;
  ansi.screen().SetWindow(kDoorWindow);
  SendText(ansi.door, "A@0E@B");
  EXPECT_EQ(ansi.screen().At(1, 1), (platform::Cell{'A', 0x07}));
  EXPECT_EQ(ansi.screen().At(2, 1), (platform::Cell{'B', 0x0E}));

  TestDoor plain;
  plain.PlainCaller();
  SendText(plain.door, "A@0E@B");
  EXPECT_EQ(plain.screen().At(2, 1), (platform::Cell{'B', 0x07}));
  EXPECT_EQ(plain.screen().attribute(), 0x07);
}

TEST(SendTextTest, LocalModeSendsNothingButColoursConsole) {
  TestDoor t;
  // With LocalPort in place the text takes the path without a caller, yet the colour, the new line
  // and the bell still reach the console.
  t.door.port = std::make_unique<LocalPort>();
  SendText(t.door, "@0C@Hi\x07", {}, LineEnd::kNewLine);
  EXPECT_EQ(t.screen().At(1, 1), (platform::Cell{'H', 0x0C}));
  EXPECT_EQ(t.screen().WhereY(), 2);
  EXPECT_EQ(t.screen().bells(), 1);
}

TEST(SendTextTest, BellsFollowLocalAndRemoteSettings) {
  TestDoor t;
  // Setting 8 governs the local bell and 9 the remote one, independently. "N" and an empty value
  // both turn a bell off here.
  t.SetLine(8, "N");  // no local bell
  t.SetLine(9, "Y");
  SendText(t.door, "\x07@BELL@");
  EXPECT_EQ(t.screen().bells(), 0);
  // One byte comes from the bell character and one from the marker.
  EXPECT_EQ(t.Sent(), "\x07\x07");
  t.SetLine(8, "Y");
  t.SetLine(9, "");
  SendText(t.door, "\x07");
  EXPECT_EQ(t.screen().bells(), 1);
  EXPECT_EQ(t.Sent(), "");
}

TEST(SendTextTest, ClsMarkerClearsTheWindowAndKeepsStatusLines) {
  TestDoor t;
  SetStatusLines(t.door, "status one", "status two");
  SendText(t.door, "old text", {}, LineEnd::kNewLine);
  SendText(t.door, "@CLS@new");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 8), "new     ");
  // The trailing blanks prove that the rest of "old text" is gone and not merely overwritten by
  // the shorter word.
  EXPECT_EQ(t.screen().RowText(2), std::string(80, ' '));
  EXPECT_EQ(t.screen().RowText(24).substr(0, 10), "status one");
}

TEST(SendTextTest, NewLineAtTheBottomScrollsAboveTheStatusLines) {
  TestDoor t;
  SetStatusLines(t.door, "status one", "status two");
  // Row 23 is the last row of the door's window. The new line there moves "bottom" up to row 22,
  // while rows 24 and 25 lie outside the window and stay put.
  MoveCursor(t.door, 1, 23);
  SendText(t.door, "bottom", {}, LineEnd::kNewLine);
  SendText(t.door, "next");
  EXPECT_EQ(t.screen().RowText(22).substr(0, 6), "bottom");
  EXPECT_EQ(t.screen().RowText(23).substr(0, 4), "next");
  EXPECT_EQ(t.screen().RowText(24).substr(0, 10), "status one");
  EXPECT_EQ(t.screen().RowText(25).substr(0, 10), "status two");
}

// The values 0x30 and 0x4E tell the PC colour order from the ANSI one: background 3 becomes 46 and
// background 4 becomes 41.
TEST(ColorSequenceTest, ForegroundAndBackgroundTables) {
  EXPECT_EQ(ColorSequence(0x1F), "\x1b[1;37;44m");
  EXPECT_EQ(ColorSequence(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(ColorSequence(0x30), "\x1b[0;30;46m");
  EXPECT_EQ(ColorSequence(0x4E), "\x1b[1;33;41m");
}

TEST(ShownLengthTest, MarkersAndControlsDoNotCount) {
  EXPECT_EQ(ShownLength("@0E@Yes"), 3u);
  EXPECT_EQ(ShownLength("a@b"), 3u);
  // The bell and the empty marker "@@" both drop out, leaving the two letters of "No".
  EXPECT_EQ(ShownLength("\x07No@@"), 2u);
}

TEST(CursorRoutinesTest, MoveCursorToAnsiCallerOnly) {
  TestDoor t;
  t.screen().SetWindow(kDoorWindow);
  MoveCursor(t.door, 5, 14);
  EXPECT_EQ(t.Sent(), "\r\x1b[14;5f");
  EXPECT_EQ(t.screen().WhereX(), 5);
  EXPECT_EQ(t.screen().WhereY(), 14);
  t.PlainCaller();
  // The plain caller gets no bytes, but the console cursor still moves to row 2.
  MoveCursor(t.door, 1, 2);
  EXPECT_EQ(t.Sent(), "");
  EXPECT_EQ(t.screen().WhereY(), 2);
}

TEST(CursorRoutinesTest, ClearLineOnBothScreens) {
  TestDoor t;
  SendText(t.door, "some text");
  t.Sent();
  ClearLine(t.door);
  EXPECT_EQ(t.Sent(), "\r\x1b[K");
  EXPECT_EQ(t.screen().RowText(1), std::string(80, ' '));
  EXPECT_EQ(t.screen().WhereX(), 1);

  t.PlainCaller();
  ClearLine(t.door);
  // Without ANSI the line is blanked by hand: 78 spaces, then 78 backspaces to return to its
  // start.
  EXPECT_EQ(t.Sent(), "\r" + std::string(78, ' ') + std::string(78, '\b'));
}

TEST(CursorRoutinesTest, ClearLinesBlanksTheRowsAndReturnsToTheFirst) {
  TestDoor t;
  t.screen().SetWindow(kDoorWindow);
  // The 23rd new line scrolls the window once, so rows 1 to 22 hold "row" and row 23 is blank.
  for (int row = 1; row <= 23; ++row) SendText(t.door, "row", {}, LineEnd::kNewLine);
  t.Sent();
  ClearLines(t.door, 3, 4);
  // Go to row 3, clear it, step down, clear row 4, step down, then return to row 3.
  EXPECT_EQ(t.Sent(), "\r\x1b[3;1f\r\x1b[K\n\r\x1b[K\n\r\x1b[3;1f");
  EXPECT_EQ(t.screen().RowText(2).substr(0, 3), "row");
  EXPECT_EQ(t.screen().RowText(3), std::string(80, ' '));
  EXPECT_EQ(t.screen().RowText(4), std::string(80, ' '));
  EXPECT_EQ(t.screen().RowText(5).substr(0, 3), "row");
  EXPECT_EQ(t.screen().WhereX(), 1);
  EXPECT_EQ(t.screen().WhereY(), 3);

  t.PlainCaller();
  // Clears the console through the window's last row. A scroll would have pulled row 20, already
  // blank, up into row 19.
  ClearLines(t.door, 20, 23);
  EXPECT_EQ(t.Sent(), "");
  EXPECT_EQ(t.screen().RowText(19).substr(0, 3), "row");  // the last row cleared did not scroll
  EXPECT_EQ(t.screen().RowText(23), std::string(80, ' '));
}

TEST(CursorRoutinesTest, EraseBack) {
  TestDoor t;
  SendText(t.door, "abcd");
  t.Sent();
  EraseBack(t.door, 2);
  EXPECT_EQ(t.Sent(), "\b \b\b \b");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 4), "ab  ");
  // Two of the four characters are left, so the cursor stands in column 3, ready to write over the
  // first blank.
  EXPECT_EQ(t.screen().WhereX(), 3);
}

TEST(CursorRoutinesTest, ClearScreenRedrawsStatusLines) {
  TestDoor t;
  SetStatusLines(t.door, "status one", "status two");
  SendText(t.door, "text");
  t.Sent();
  ClearScreen(t.door);
  EXPECT_EQ(t.Sent(), "");
  EXPECT_EQ(t.screen().RowText(1), std::string(80, ' '));
  EXPECT_EQ(t.screen().RowText(24).substr(0, 10), "status one");
  EXPECT_EQ(t.screen().At(1, 25).attr, kStatusAttribute);
  // The window is back to the door's rows after the full-screen clear; otherwise later text could
  // run into the status lines.
  EXPECT_EQ(t.screen().window().bottom, 23);
  EXPECT_EQ(t.screen().cursor_x(), 1);
  EXPECT_EQ(t.screen().cursor_y(), 1);
}

}  // namespace
}  // namespace kit
