/*
 * Checks the code page 437 table in both directions. Chosen bytes, including control bytes,
 * line-drawing characters and both ends of the upper half, are compared with their expected UTF-8.
 * Loops then check that glyphs are distinct and that the upper half survives the way to Unicode
 * and back.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/test_case_name.h"

namespace platform {
namespace {

using test_case::Hex;

struct GlyphCase {
  uint8_t byte;
  const char* utf8;
};

void PrintTo(const GlyphCase& c, std::ostream* os) {
  *os << "byte " << Hex(c.byte) << ": " << ::testing::PrintToString(c.utf8);
}

class Cp437Test : public ::testing::TestWithParam<GlyphCase> {};

// The view is built from a C string, so its length stops at the terminating zero; the expected
// text for 00h is therefore a blank.
TEST_P(Cp437Test, ShowsTheGlyphAsUtf8) {
  EXPECT_EQ(Cp437ToUtf8(GetParam().byte), std::string_view(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(Glyphs, Cp437Test,
                         ::testing::Values(GlyphCase{0x00, " "}, GlyphCase{0x01, "\u263A"},
                                           GlyphCase{0x07, "\u2022"}, GlyphCase{0x0D, "\u266A"},
                                           GlyphCase{0x1B, "\u2190"}, GlyphCase{0x1F, "\u25BC"},
                                           GlyphCase{'A', "A"}, GlyphCase{0x7F, "\u2302"},
                                           GlyphCase{0x80, "\u00C7"}, GlyphCase{0x9C, "\u00A3"},
                                           GlyphCase{0xB0, "\u2591"}, GlyphCase{0xB3, "\u2502"},
                                           GlyphCase{0xC4, "\u2500"}, GlyphCase{0xC9, "\u2554"},
                                           GlyphCase{0xDA, "\u250C"}, GlyphCase{0xDB, "\u2588"},
                                           GlyphCase{0xDF, "\u2580"}, GlyphCase{0xE1, "\u00DF"},
                                           GlyphCase{0xFE, "\u25A0"}, GlyphCase{0xFF, "\u00A0"}),
                         [](const auto& info) { return "Byte" + Hex(info.param.byte); });

TEST(Cp437TableTest, EveryByteHasItsOwnGlyph) {
  // Starts at 1 because 00h shows as a blank, the same glyph as 20h. The inner loop starts at a +
  // 1, so each pair is compared once.
  for (int a = 1; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      ASSERT_NE(Cp437ToUnicode(a), Cp437ToUnicode(b)) << a << " " << b;
    }
  }
}

TEST(Cp437TableTest, TypedUpperHalfGlyphsGiveTheirBytesBack) {
  // Stays in 80h-FFh, the only bytes the reverse lookup returns.
  for (int b = 0x80; b < 0x100; ++b) {
    auto byte = UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)));
    ASSERT_TRUE(byte.has_value()) << b;
    EXPECT_EQ(*byte, b);
  }
}

TEST(Cp437TableTest, CharactersOutsideTheCodePageHaveNoByte) {
  // Two different reasons for no result: the euro sign is not in the code page, while "A" is in
  // its lower half, which this lookup leaves out.
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());  // euro sign
  EXPECT_FALSE(UnicodeToCp437(U'A').has_value());       // typed as itself, not looked up
}

}  // namespace
}  // namespace platform
