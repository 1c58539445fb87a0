/*
 * Tests the prompt source in both directions: text to map, map to file bytes, and file bytes back
 * to text. Most cases start from a source string and go through Parsed, which fails the test on a
 * parse error. Bad sources call the parser directly and compare the whole error message.
 */
#include "kit/prompt_source.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/prompt_file.h"

namespace kit {
namespace {

// EXPECT_TRUE does not stop the test, so after a failure the caller still gets the records read up
// to the bad line.
std::map<int, std::string> Parsed(std::string_view source) {
  std::map<int, std::string> records;
  std::string error;
  EXPECT_TRUE(ParsePromptSource(source, &records, &error)) << error;
  return records;
}

TEST(PromptSourceTest, RecordsKeepTheirTextExactly) {
  // Each line is a case of its own: a comment, an empty line, trailing blanks, a CR, a bare
  // number, a byte above 127, and a five-digit number on a last line without a newline.
  std::map<int, std::string> records = Parsed(
      "# The short prompts\n"
      "\n"
      "000 @0E@Yes  \n"
      "002 No\r\n"
      "7\n"
      "010 \xb3 box\n"
      "00011 last");
  EXPECT_EQ(records, (std::map<int, std::string>{
                         {0, "@0E@Yes  "}, {2, "No"}, {7, ""}, {10, "\xb3 box"}, {11, "last"}}));
}

TEST(PromptSourceTest, TheFileHoldsEveryRecordUpToTheLastGiven) {
  std::string dat = EncodePromptFile(Parsed("001 Yes\n003 No\n"));
  // Records 0 to 3 make four, though only 1 and 3 are given. The assertion stops the test here
  // because the slices below rely on this size.
  ASSERT_EQ(dat.size(), 4 * kPromptRecordSize);
  EXPECT_EQ(DecodePromptRecord(dat.substr(0, kPromptRecordSize)), "");
  EXPECT_EQ(DecodePromptRecord(dat.substr(kPromptRecordSize, kPromptRecordSize)), "Yes");
  EXPECT_EQ(DecodePromptRecord(dat.substr(3 * kPromptRecordSize)), "No");
  EXPECT_EQ(EncodePromptFile({}), "");
}

TEST(PromptSourceTest, SourceSurvivesTheFileBothWays) {
  // The source is already in the form FormatPromptSource writes, with padded numbers in rising
  // order, so it can be compared exactly. It includes a trailing blank, a text of the full length
  // and a long gap.
  const std::string source =
      "000 Y\n001 N\n005 @0F@Trailing \n1234 " + std::string(kPromptTextMax, 'x') + "\n";
  std::string dat = EncodePromptFile(Parsed(source));
  EXPECT_EQ(FormatPromptSource(dat), source);
  EXPECT_EQ(EncodePromptFile(Parsed(FormatPromptSource(dat))), dat);
}

TEST(PromptSourceTest, AShortLastRecordIsReadAsFarAsItGoes) {
  // The six bytes kept are the length byte, which still says 9, and "Trunc".
  std::string dat = EncodePromptRecord("Yes") + EncodePromptRecord("Truncated").substr(0, 6);
  EXPECT_EQ(FormatPromptSource(dat), "000 Yes\n001 Trunc\n");
}

TEST(PromptSourceTest, TheFirstBadLineIsNamed) {
  struct {
    std::string source;
    std::string error;
  } const kCases[] = {
      {"000 Yes\nYes\n", "line 2: expected a record number and a blank"},
      {"001\tNo\n", "line 1: expected a record number and a blank"},
      {" 001 No\n", "line 1: expected a record number and a blank"},
      {"000001 No\n", "line 1: expected a record number and a blank"},
      {"32768 No\n", "line 1: record number above 32767"},
      {"# comment\n\n001 " + std::string(kPromptTextMax + 1, 'x') + "\n",
       "line 3: text longer than 128 characters"},
      {"001 Yes\r\n001 No\r\n", "line 2: record 1 given twice"},
      {"01 Yes\n1 No\n", "line 2: record 1 given twice"},
  };
  for (const auto& c : kCases) {
    std::map<int, std::string> records;
    std::string error;
    EXPECT_FALSE(ParsePromptSource(c.source, &records, &error)) << c.source;
    EXPECT_EQ(error, c.error) << c.source;
  }
}

}  // namespace
}  // namespace kit
