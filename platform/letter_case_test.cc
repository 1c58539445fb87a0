#include "platform/letter_case.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The whole byte range: only a-z change, only 0-9 are digits (no locale widens either, as
// the C library's toupper may for bytes above 7Fh).
TEST(LetterCaseTest, OnlyAsciiLettersChangeAndOnlyAsciiDigitsCount) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    char upper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
    EXPECT_EQ(Upper(c), upper) << b;
    EXPECT_EQ(IsDigit(c), b >= '0' && b <= '9') << b;
    EXPECT_EQ(IsDigit(static_cast<uint8_t>(b)), b >= '0' && b <= '9') << b;
  }
}

TEST(LetterCaseTest, UpperCaseKeepsCodePage437Letters) {
  EXPECT_EQ(UpperCase("pkzip.exe \x84\x94z@"), "PKZIP.EXE \x84\x94Z@");
  EXPECT_EQ(UpperCase(""), "");
  EXPECT_TRUE(EqualsIgnoringCase("Pkzip.Exe", "PKZIP.EXE"));
  EXPECT_FALSE(EqualsIgnoringCase("PKZIP.EXE", "PKZIP.EX"));
  EXPECT_FALSE(EqualsIgnoringCase("\x84", "\x8E")) << "a-umlaut keeps its case";
}

}  // namespace
}  // namespace platform
