/*
 * Checks the exact bytes produced for an ANSI terminal. A parameterised suite compares single
 * attributes with their sequences; the painter tests write to a screen model, paint it and compare
 * the output or the plain text read back. A fresh painter takes the terminal's contents as
 * unknown, so tests of incremental output paint once first and check the next call.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/test_case_name.h"

namespace platform {
namespace {

using test_case::Hex;

struct AttributeCase {
  uint8_t attr;
  const char* sgr;
};

// gtest calls this for failure messages; PrintToString escapes the control bytes, so the sequence
// stays readable.
void PrintTo(const AttributeCase& c, std::ostream* os) {
  *os << "attribute " << Hex(c.attr) << ": " << ::testing::PrintToString(c.sgr);
}

class AnsiAttributeTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AnsiAttributeTest, MapsPcColoursToAnsi) {
  EXPECT_EQ(AnsiAttribute(GetParam().attr), GetParam().sgr);
}

// gtest needs unique test names, and these come from attr alone, so two rows must not share an
// attr.
INSTANTIATE_TEST_SUITE_P(Attributes, AnsiAttributeTest,
                         ::testing::Values(AttributeCase{0x07, "\x1b[0;37;40m"},
                                           AttributeCase{0x1F, "\x1b[0;97;44m"},
                                           AttributeCase{0x0E, "\x1b[0;93;40m"},   // yellow
                                           AttributeCase{0x06, "\x1b[0;33;40m"},   // brown
                                           AttributeCase{0x31, "\x1b[0;34;46m"},   // blue on cyan
                                           AttributeCase{0x4C, "\x1b[0;91;41m"},   // on red
                                           AttributeCase{0x08, "\x1b[0;90;40m"},   // dark grey
                                           AttributeCase{0xCF, "\x1b[0;97;41;5m"}  // blinking
                                           ),
                         [](const auto& info) { return "Attribute" + Hex(info.param.attr); });

class AnsiPainterTest : public ::testing::Test {
 protected:
  Screen screen_;
  AnsiPainter painter_;
};

TEST_F(AnsiPainterTest, FirstPaintClearsAndDrawsEveryCell) {
  screen_.Write("\xDA\xC4");
  std::string out = painter_.Paint(screen_);
  EXPECT_EQ(out.find("\x1b[0m\x1b[H\x1b[2J"), 0u);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;40m\u250C\u2500   "), std::string::npos);
  // The last row starts with its own move, because drawing column 80 of the row above makes the
  // position unknown.
  EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos);
  // Cursor left after the two glyphs.
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[1;3H\x1b[?25h");
}

TEST_F(AnsiPainterTest, UnchangedScreenPaintsNothing) {
  painter_.Paint(screen_);
  EXPECT_EQ(painter_.Paint(screen_), "");
}

// The cursor ends where the model's is; after the last glyph it is there already.
TEST_F(AnsiPainterTest, SendsOnlyTheChangedCells) {
  painter_.Paint(screen_);
  screen_.GotoXY(10, 5);
  screen_.SetAttribute(0x1F);
  screen_.Write("ab");
  screen_.GotoXY(1, 24);
  screen_.Write("\xFE");
  // 0x1F is still in force for the last glyph, so no second attribute sequence is expected.
  EXPECT_EQ(painter_.Paint(screen_), "\x1b[?25l\x1b[5;10H\x1b[0;97;44mab\x1b[24;1H\u25A0\x1b[?25h");
}

TEST_F(AnsiPainterTest, CursorMoveAlone) {
  painter_.Paint(screen_);
  screen_.GotoXY(7, 3);
  // No cell is drawn, so the hide and show sequences are absent.
  EXPECT_EQ(painter_.Paint(screen_), "\x1b[3;7H");
}

TEST_F(AnsiPainterTest, AttributeChangeAloneRepaintsTheCell) {
  screen_.Write("x");
  painter_.Paint(screen_);
  screen_.GotoXY(1, 1);
  screen_.SetAttribute(0x0C);
  screen_.Write("x");
  EXPECT_EQ(painter_.Paint(screen_), "\x1b[?25l\x1b[1;1H\x1b[0;91;40mx\x1b[?25h");
}

TEST_F(AnsiPainterTest, RingsOnceForNewBells) {
  painter_.Paint(screen_);
  screen_.Write("\a\a");
  // Two rings give one bell, and the stored count keeps the next paint silent.
  EXPECT_EQ(painter_.Paint(screen_), "\a");
  EXPECT_EQ(painter_.Paint(screen_), "");
}

TEST_F(AnsiPainterTest, LastColumnLeavesThePositionUnknown) {
  painter_.Paint(screen_);
  screen_.GotoXY(80, 1);
  screen_.Write("ab");  // b wraps to row 2
  EXPECT_EQ(painter_.Paint(screen_), "\x1b[?25l\x1b[1;80Ha\x1b[2;1Hb\x1b[?25h");
}

TEST_F(AnsiPainterTest, InvalidateRedrawsEverything) {
  painter_.Paint(screen_);
  painter_.Invalidate();
  std::string out = painter_.Paint(screen_);
  // The 2000 cells take at least one byte each; the escape sequences push the size above that.
  EXPECT_GT(out.size(), 80u * 25u);
}

TEST_F(AnsiPainterTest, PaintedTextKeepsLinesUpToTheLastWithText) {
  screen_.Write("Error Type 253\r\n\r\n\xC9\xCD  \r\n");
  painter_.Paint(screen_);
  // The empty second row stays because text follows it; the spaces after the third row's glyphs
  // and the blank rows below are dropped.
  EXPECT_EQ(painter_.PaintedText(), "Error Type 253\n\n\u2554\u2550\n");
}

}  // namespace
}  // namespace platform
