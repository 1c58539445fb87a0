/*
 * Checks the byte and text forms of a table file in memory, with no file opened. Aligning,
 * fixed-point text and reading back are tested apart, yet share values: "1234567.50" is made in
 * one test and cut to "4567.50" in another, which a third reads as 4567.5. Rejected texts are
 * listed beside accepted ones because a malformed number gives 0, not an error.
 */
#include "table/dbf_format.h"

#include <gtest/gtest.h>

namespace table {
namespace {

struct AlignCase {
  char type;
  const char* text;
  size_t width;
  const char* stored;
};

TEST(DbfFormatTest, AlignFieldText) {
  const AlignCase kCases[] = {
      {'C', "ABC", 5, "ABC  "},
      {'C', "ABCDEFG", 5, "ABCDE"},
      {'C', "", 3, "   "},
      {'D', "19960103", 8, "19960103"},
      {'L', "T", 1, "T"},
      {'N', "42", 5, "   42"},
      {'N', "1234567.50", 7, "4567.50"},
      {'F', "1.5", 4, " 1.5"},
      {'M', "12", 10, "        12"},
      {'?', "XY", 3, "XY "},
  };
  for (const AlignCase& c : kCases) {
    EXPECT_EQ(AlignFieldText(c.type, c.text, c.width), c.stored) << c.type << " " << c.text;
  }
}

TEST(DbfFormatTest, FixedPointText) {
  EXPECT_EQ(FixedPointText(12.5, 2), "12.50");
  EXPECT_EQ(FixedPointText(1234567.5, 2), "1234567.50");
  // Larger than a signed 32-bit integer can hold, so the value must not pass through one.
  EXPECT_EQ(FixedPointText(3105551234.0, 0), "3105551234");
  // Rounded to the nearest decimal, not cut to -7.2.
  EXPECT_EQ(FixedPointText(-7.26, 1), "-7.3");
  EXPECT_EQ(FixedPointText(0, 0), "0");
}

struct NumberCase {
  const char* text;
  double value;
};

TEST(DbfFormatTest, NumberFromFieldText) {
  // Blanks may lead but not follow: "42   " gives 0, and so does a leading tab.
  const NumberCase kCases[] = {
      {"   42", 42}, {"     ", 0},  {"", 0},        {"4567.50", 4567.5}, {"  -12.50", -12.5},
      {"+3", 3},     {"  .5", 0.5}, {"1.5E2", 150}, {"42   ", 0},        {"4 2", 0},
      {"12-", 0},    {"-", 0},      {".", 0},       {"0x10", 0},         {"inf", 0},
      {"nan", 0},    {"1E", 0},     {"\t42", 0},
  };
  for (const NumberCase& c : kCases) {
    // Exact comparison works because each expected value, such as 4567.5, is exact in binary.
    EXPECT_EQ(NumberFromFieldText(c.text), c.value) << "\"" << c.text << "\"";
  }
}

TEST(DbfFormatTest, LittleEndianNumbers) {
  uint8_t bytes[4] = {};
  WriteU32(bytes, 0x01020304);
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(ReadU32(bytes), 0x01020304u);
  // Overwrites only the first two of the four bytes.
  WriteU16(bytes, 0xA1B2);
  EXPECT_EQ(bytes[0], 0xB2);
  EXPECT_EQ(ReadU16(bytes), 0xA1B2);
}

TEST(DbfFormatTest, HeaderDateAndVersions) {
  HeaderBytes header{};
  SetHeaderDate(header, 2000, 12, 31);
  EXPECT_EQ(header[1], 100);
  EXPECT_EQ(header[2], 12);
  EXPECT_EQ(header[3], 31);
  for (uint8_t version : {0x03, 0x83, 0x8B, 0xF5}) EXPECT_TRUE(IsOpenableVersion(version));
  for (uint8_t version : {0x00, 0x02, 0x04, 0x30, 0x8C, 0xFF}) {
    EXPECT_FALSE(IsOpenableVersion(version));
  }
  EXPECT_EQ(StoredFieldName("entry_date_long"), "ENTRY_DATE_");
}

}  // namespace
}  // namespace table
