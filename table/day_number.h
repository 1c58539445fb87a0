#ifndef TABLE_DAY_NUMBER_H_
#define TABLE_DAY_NUMBER_H_

// Dates as day numbers: the Julian day number of a Gregorian date (1 January 2000 is 2451545),
// with the calendar's further rule that years divisible by 4000 are not leap years.

#include <cstdint>
#include <string>
#include <string_view>

namespace table {

// The range the conversions work in: 1 March of year 0 to the end of year 65535.
constexpr int32_t kFirstDayNumber = 1721120;
constexpr int32_t kLastDayNumber = 25657575;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The day number of a date. REQUIRES: a date that exists, year 0 or later.
int32_t DayNumberOf(int year, int month, int day);

// The date of a day number in the working range.
void DateOfDayNumber(int32_t day_number, int* year, int* month, int* day);

// YYYYMMDD; 8 blanks for a negative day number, "00000000" outside the working range.
std::string DayNumberToText(int32_t day_number);

// A date written MM/DD/YY or MM/DD/YYYY (any text holding a character below "0") or YYYYMMDD.
// A two-digit year takes the century of current_year. 0 for a date that does not read or does
// not exist.
int32_t DayNumberFromText(std::string_view text, int current_year);

}  // namespace table

#endif  // TABLE_DAY_NUMBER_H_
