/*
 * Checks the two text conversions against each other and on controls, missing characters and
 * broken sequences.
 */
#include "platform/cp437_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Cp437TextTest, EveryGlyphByteGoesToUtf8AndBack) {
  std::string all;
  for (int byte = 0x80; byte <= 0xFF; ++byte) all.push_back(static_cast<char>(byte));
  std::string utf8 = Cp437TextToUtf8(all);
  // Rules out a pass where both directions merely copy their input.
  EXPECT_GT(utf8.size(), all.size());
  EXPECT_EQ(Utf8ToCp437(utf8), all);
}

TEST(Cp437TextTest, ControlsAndAsciiStayAsTheyAre) {
  const std::string line = "\x1b[1;33;40m\r\n\b \b\x07\x0c@0E@ok\x7f";
  // Colour sequences, bells and backspaces must reach the terminal as controls, not as pictures of
  // their glyphs.
  EXPECT_EQ(Cp437TextToUtf8(line), line);
  EXPECT_EQ(Cp437TextToUtf8("\xc9\xcd\xbb"), "╔═╗");
}

TEST(Cp437TextTest, Utf8WithoutACp437GlyphOrBrokenBecomesAQuestionMark) {
  EXPECT_EQ(Utf8ToCp437("3½\" €"), "3\xab\" ?");
  // The lead byte announces a second byte that the text does not have.
  EXPECT_EQ(Utf8ToCp437("a\xc3"), "a?");
  EXPECT_EQ(Utf8ToCp437("\xff"), "?");
}

}  // namespace
}  // namespace platform
