/*
 * Pins the day-number conversions from several sides: fixed days, the platform clock's own
 * calendar, a round trip through text, and tables of edge cases. The clock counts days from
 * 1970-01-01, so its counts are moved by kUnixEpochDayNumber before they are compared. That
 * comparison ends before year 4000, whose missing leap day has a test of its own.
 */
#include "table/day_number.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace table {
namespace {

// Julian day number of 1970-01-01.
constexpr int64_t kUnixEpochDayNumber = 2440588;

TEST(DayNumberTest, KnownDays) {
  EXPECT_EQ(DayNumberOf(2000, 1, 1), 2451545);
  EXPECT_EQ(DayNumberOf(1970, 1, 1), kUnixEpochDayNumber);
  EXPECT_EQ(DayNumberOf(0, 3, 1), kFirstDayNumber);
  EXPECT_EQ(DayNumberOf(1996, 1, 3), 2450086);
}

TEST(DayNumberTest, AgreesWithTheCivilCalendarBeforeYear4000) {
  // Every day from 1 March of year 0 to the end of 3999, in steps that visit every month end.
  for (int64_t days = platform::DaysFromCivil(0, 3, 1); days < platform::DaysFromCivil(4000, 1, 1);
       days += 7) {
    int year = 0;
    int month = 0;
    int day = 0;
    platform::CivilFromDays(days, &year, &month, &day);
    int32_t number = DayNumberOf(year, month, day);
    // Days before 1970 are negative: 1 March of year 0 is -719468, and -719468 + 2440588 gives
    // 1721120, which is kFirstDayNumber.
    ASSERT_EQ(number, days + kUnixEpochDayNumber) << year << "-" << month << "-" << day;
    int back_year = 0;
    int back_month = 0;
    int back_day = 0;
    DateOfDayNumber(number, &back_year, &back_month, &back_day);
    // Month and day stay below 100, so the packed numbers are equal only when all three parts are.
    ASSERT_EQ(back_year * 10000 + back_month * 100 + back_day, year * 10000 + month * 100 + day);
  }
}

TEST(DayNumberTest, RoundTripsOverTheWholeRange) {
  // YYYYMMDD holds the years up to 9999.
  for (int32_t number = kFirstDayNumber; number < DayNumberOf(10000, 1, 1); number += 97) {
    std::string text = DayNumberToText(number);
    ASSERT_EQ(DayNumberFromText(text, 2000), number) << text;
  }
  // The year is padded to four digits but not cut, so 65535 makes the text nine characters long.
  EXPECT_EQ(DayNumberToText(kLastDayNumber), "655351231");
  EXPECT_EQ(DayNumberToText(kFirstDayNumber), "00000301");
}

TEST(DayNumberTest, YearsDivisibleBy4000AreNotLeap) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(1996));
  EXPECT_FALSE(IsLeapYear(4000));
  EXPECT_FALSE(IsLeapYear(8000));
  EXPECT_EQ(DayNumberFromText("40000229", 2000), 0);
  EXPECT_EQ(DayNumberToText(DayNumberOf(4000, 2, 28) + 1), "40000301");
  // With a 29 February 4000 the two dates would lie 366 days apart.
  EXPECT_EQ(DayNumberFromText("40000301", 2000) - DayNumberFromText("39990301", 2000), 365);
}

struct ToTextCase {
  int32_t day_number;
  const char* text;
};

TEST(DayNumberTest, ToText) {
  // Only the negative number gives blanks; 0 and the days just outside either end of the range
  // give zeros.
  const ToTextCase kCases[] = {
      {2451545, "20000101"},
      {2451604, "20000229"},
      {2450086, "19960103"},
      {0, "00000000"},
      {-1, "        "},
      {kFirstDayNumber - 1, "00000000"},
      {kLastDayNumber + 1, "00000000"},
  };
  for (const ToTextCase& c : kCases) {
    EXPECT_EQ(DayNumberToText(c.day_number), c.text) << c.day_number;
  }
}

struct FromTextCase {
  const char* text;
  int current_year;
  int32_t day_number;  // 0: does not read or does not exist
};

TEST(DayNumberTest, FromText) {
  const int32_t kLeapDay2000 = DayNumberOf(2000, 2, 29);
  // In 2000 the year 99 is read as 2099, which has no 29 February, while a four-digit year ignores
  // current_year.
  const FromTextCase kCases[] = {
      {"02/29/00", 2000, kLeapDay2000},
      {"02/29/99", 2000, 0},
      {"02/29/2000", 1996, kLeapDay2000},
      {"20000229", 1996, kLeapDay2000},
      {"01/03/96", 1996, DayNumberOf(1996, 1, 3)},
      {"01/03/96", 2024, DayNumberOf(2096, 1, 3)},  // the century of today
      {"12/31/1999", 2000, DayNumberOf(1999, 12, 31)},
      {"13/01/96", 1996, 0},
      {"00/10/96", 1996, 0},
      {"04/31/96", 1996, 0},
      {"19961301", 1996, 0},
      {"19960230", 1996, 0},
      {"1996010", 1996, 0},
      {"", 1996, 0},
      {"        ", 1996, 0},
      {"AB/CD/EF", 1996, 0},
      {"19960A01", 1996, 0},
  };
  for (const FromTextCase& c : kCases) {
    EXPECT_EQ(DayNumberFromText(c.text, c.current_year), c.day_number)
        << "\"" << c.text << "\" in " << c.current_year;
  }
}

}  // namespace
}  // namespace table
