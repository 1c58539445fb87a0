#include "table/day_number.h"

#include <cstdio>

namespace table {
namespace {

// Day numbers count from the day before 1 March of year 0, in years that begin in March.
constexpr int64_t kDayNumberOrigin = 1721119;
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer4Years = 1461;
// 4000 years of the 400-year cycle less the leap day the 4000-year rule takes away.
constexpr int64_t kDaysPer4000Years = 1460969;

constexpr std::string_view kBlankDateText = "        ";
constexpr std::string_view kZeroDateText = "00000000";

// A decimal field of a date text: optional blanks, then digits only; -1 when it does not read.
int DateComponent(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return -1;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9' || value > 100000) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string_view Slice(std::string_view text, size_t from, size_t count) {
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

bool HoldsSeparator(std::string_view text) {
  for (char c : text) {
    if (c < '0') return true;
  }
  return false;
}

}  // namespace

bool IsLeapYear(int year) {
  if (year % 4000 == 0) return false;
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

int32_t DayNumberOf(int year, int month, int day) {
  int64_t y = year;
  int64_t m = month;
  if (m < 3) {
    m += 9;
    y -= 1;
  } else {
    m -= 3;
  }
  int64_t periods = y / 4000;
  y -= periods * 4000;
  int64_t number = periods * kDaysPer4000Years + kDaysPer400Years * (y / 100) / 4 +
                   kDaysPer4Years * (y % 100) / 4 + (153 * m + 2) / 5 + day + kDayNumberOrigin;
  return static_cast<int32_t>(number);
}

void DateOfDayNumber(int32_t day_number, int* year, int* month, int* day) {
  int64_t j = day_number - kDayNumberOrigin;
  int64_t periods = (j - 1) / kDaysPer4000Years;
  j -= periods * kDaysPer4000Years;
  int64_t centuries = (4 * j - 1) / kDaysPer400Years;
  int64_t d = (4 * j - 1 - kDaysPer400Years * centuries) / 4;
  int64_t years = (4 * d + 3) / kDaysPer4Years;
  d = (4 * d + 3 - kDaysPer4Years * years + 4) / 4;
  int64_t m = (5 * d - 3) / 153;
  d = (5 * d - 3 - 153 * m + 5) / 5;
  int64_t y = 100 * centuries + years + 4000 * periods;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

std::string DayNumberToText(int32_t day_number) {
  if (day_number < 0) return std::string(kBlankDateText);
  if (day_number < kFirstDayNumber || day_number > kLastDayNumber) {
    return std::string(kZeroDateText);
  }
  int year = 0;
  int month = 0;
  int day = 0;
  DateOfDayNumber(day_number, &year, &month, &day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

int32_t DayNumberFromText(std::string_view text, int current_year) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (HoldsSeparator(text)) {
    month = DateComponent(Slice(text, 0, 2));
    day = DateComponent(Slice(text, 3, 2));
    std::string_view year_text = Slice(text, 6, std::string_view::npos);
    year = DateComponent(year_text);
    if (year >= 0 && year_text.size() <= 2) year += current_year / 100 * 100;
  } else {
    year = DateComponent(Slice(text, 0, 4));
    month = DateComponent(Slice(text, 4, 2));
    day = DateComponent(Slice(text, 6, 2));
  }
  if (year < 0 || month < 1 || month > 12 || day < 1) return 0;
  if (day > DaysInMonth(year, month)) return 0;
  int32_t number = DayNumberOf(year, month, day);
  if (number < kFirstDayNumber || number > kLastDayNumber) return 0;
  return number;
}

}  // namespace table
