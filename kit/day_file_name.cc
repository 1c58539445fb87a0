/*
 * Builds a day file's base name from the date, a sequence character and the merchant code, moving
 * the sequence on past names that have a sent marker. It also tells whether a merchant code is
 * usable, a check DayFileName leaves to its caller.
 */
#include "kit/day_file_name.h"

#include "platform/files.h"
#include "platform/letter_case.h"

namespace kit {

namespace {

constexpr char kOutOfRange = '0';

// "1" to "9", then "A" onwards: the character with code n + 55 from 10 on.
char CountCharacter(int n) {
  return n < 10 ? static_cast<char>('0' + n) : static_cast<char>(n + 55);
}

}  // namespace

char MonthCharacter(int month) {
  return month >= 1 && month <= 12 ? CountCharacter(month) : kOutOfRange;
}

char DayCharacter(int day) { return day >= 1 && day <= 31 ? CountCharacter(day) : kOutOfRange; }

bool IsMerchantCode(std::string_view code) {
  if (code.size() != kMerchantCodeLength) return false;
  for (char c : code) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !platform::IsDigit(c)) return false;
  }
  return true;
}

std::string DayFileName(platform::FileSystem& files, const platform::DateTime& today,
                        std::string_view merchant_code) {
  std::string name;
  name += MonthCharacter(today.month);
  name += DayCharacter(today.day);
  name += kSequenceCharacters.front();
  name += merchant_code.substr(0, kMerchantCodeLength);
  // Each pass tests the name as it stands before changing it, so the search starts at index 1. The
  // last character is set but not tested: with every marker there, it is still returned.
  for (size_t next = 1; next < kSequenceCharacters.size(); ++next) {
    if (!files.Exists(name + std::string(kSentMarkerExtension))) break;
    name[2] = kSequenceCharacters[next];
  }
  return name;
}

}  // namespace kit
