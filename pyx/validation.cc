/*
 * Judges typed answers and makes the text that is stored for them. CheckRules walks the table
 * kRules and returns the message and counter of the first rule an answer breaks. It counts nothing
 * itself: the caller adds the failure to a FailureCounters object, which compares its counts with
 * the configured limits. Row order matters, since some rules rely on a length that an earlier row
 * has assured. StoredForm is separate and judges nothing.
 */
#include "pyx/validation.h"

#include <algorithm>
#include <cstdio>

#include "kit/text.h"
#include "pyx/check_config.h"

namespace pyx {

namespace {

// The state codes a check may carry.
constexpr std::array<std::string_view, 51> kStateCodes = {
    "AK", "HI", "WA", "OR", "CA", "NV", "MT", "ID", "UT", "AZ", "WY", "CO", "NM",
    "ND", "SD", "NE", "KS", "OK", "TX", "MN", "WI", "IA", "MO", "AR", "LA", "IL",
    "MS", "AL", "MI", "IN", "OH", "KY", "TN", "GA", "FL", "SC", "NC", "VA", "WV",
    "DC", "DE", "MD", "PA", "NJ", "RI", "CT", "NY", "VT", "NH", "ME", "MA"};

// Area codes and exchanges no caller's daytime telephone has.
constexpr std::array<std::string_view, 5> kRefusedAreaCodes = {"900", "911", "976", "411", "611"};
constexpr std::array<std::string_view, 3> kRefusedExchanges = {"411", "611", "911"};

// The weights of the routing number checksum, digit by digit.
constexpr std::array<int, 9> kRoutingWeights = {3, 7, 1, 3, 7, 1, 3, 7, 1};

constexpr int kLowestCheckNumber = 90;

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Part of s from position pos (0-based), at most n characters; empty beyond the end.
std::string_view Part(std::string_view s, size_t pos, size_t n) {
  // substr throws when pos is past the end, so a short answer gets an empty part: for "106" the
  // line number is empty and matches nothing.
  return pos < s.size() ? s.substr(pos, n) : std::string_view();
}

// s is exactly n characters of one digit.
bool OneDigitRepeated(std::string_view s, size_t n) {
  // The size test comes first, so s[0] is read only when n characters are there; n must be above
  // 0.
  return s.size() == n && s.find_first_not_of(s[0]) == std::string_view::npos;
}

// The value of a string of digits, 0 when empty. It is held at 1000000 after each step, so an
// answer of any length cannot overflow the int.
int DecimalValue(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = std::min(value * 10 + (c - '0'), 1000000);
  return value;
}

bool ShorterThan(std::string_view s, size_t n) { return s.size() < n; }

// One rule of a field: a failure of fails() shows message and adds to counter.
struct AnswerRule {
  CheckField field;
  Counter counter;
  // True means the answer is refused. Being a plain function pointer, it takes only lambdas
  // without captures.
  bool (*fails)(std::string_view answer);
  std::string_view message;
};

// The rules, in the order each field's are tried.
const AnswerRule kRules[] = {
    {CheckField::kAddress, Counter::kAddress, [](std::string_view a) { return ShorterThan(a, 8); },
     "Input Error: Address MUST be longer than 7 characters!"},
    {CheckField::kState, Counter::kState,
     [](std::string_view a) { return !IsStateCode(kit::UpperCase(a)); },
     "Input Error: Invalid State Code!"},
    {CheckField::kZip, Counter::kZip, [](std::string_view a) { return ShorterThan(a, 5); },
     "Input Error: Zip Code MUST be five characters long!"},
    {CheckField::kPhone, Counter::kPhone, IsInvalidPhone,
     "Input Error: Invalid Phone Number Entered!"},
    {CheckField::kPhone, Counter::kPhone, [](std::string_view a) { return ShorterThan(a, 10); },
     "Input Error: Phone Number MUST be 12 characters long!"},
    {CheckField::kCheckNumber, Counter::kCheck,
     [](std::string_view a) { return ShorterThan(a, 3); },
     "Input Error: Please enter the full check number, including leading zeros."},
    {CheckField::kCheckNumber, Counter::kCheck,
     [](std::string_view a) { return DecimalValue(a) < kLowestCheckNumber; },
     "Input Error: Invalid Check Number Entered!"},
    {CheckField::kRoutingNumber, Counter::kRouting,
     [](std::string_view a) { return ShorterThan(a, 9); },
     "Input Error: Routing Number MUST be 9 characters long!"},
    {CheckField::kRoutingNumber, Counter::kRouting,
     [](std::string_view a) {
       // a[0] exists because the length rule above has passed. "400000008" has a good checksum
       // (4*3 + 8*1 = 20) and is refused for its first digit alone.
       return a.starts_with("00") || a[0] > '3' || !RoutingChecksumPasses(a);
     },
     "Input Error: Routing Number Invalid!"},
    {CheckField::kAccountNumber, Counter::kAccount,
     [](std::string_view a) { return ShorterThan(a, 5) || OneDigitRepeated(a.substr(0, 5), 5); },
     "Input Error: Invalid Account Number Entered!"},
    {CheckField::kLicenceNumber, Counter::kLicence,
     [](std::string_view a) { return ShorterThan(a, 5); },
     "Input Error: Invalid Drivers License Number!"},
    {CheckField::kSsnNumber, Counter::kSsn, [](std::string_view a) { return ShorterThan(a, 9); },
     "Input Error: Social Security Number MUST be nine characters long!"},
    {CheckField::kSsnNumber, Counter::kSsn, IsInvalidSsn, "Invalid Social Security Number"},
};

}  // namespace

FailureCounters::FailureCounters(const CheckConfig& config) {
  // A counter left out of this constructor keeps limit 0 and so never stops the door.
  for (Counter c : {Counter::kState, Counter::kLicence, Counter::kAddress, Counter::kPhone,
                    Counter::kZip, Counter::kSsn}) {
    limits_[Index(c)] = config.reject_num;
  }
  limits_[Index(Counter::kCheck)] = config.reject_check;
  limits_[Index(Counter::kRouting)] = config.reject_route;
  limits_[Index(Counter::kAccount)] = config.reject_acct;
}

bool FailureCounters::AnyAboveLimit() const {
  for (size_t i = 0; i < kCounterCount; ++i) {
    // Strictly above: with a limit of 2, the third failure is the first to return true.
    if (limits_[i] != 0 && counts_[i] > limits_[i]) return true;
  }
  return false;
}

// The message views a literal in kRules, so it outlives the answer. When nothing fails, the
// counter is just the default kState, so look at failed() before counting.
RuleVerdict CheckRules(CheckField field, std::string_view answer) {
  for (const AnswerRule& rule : kRules) {
    if (rule.field == field && rule.fails(answer)) return {rule.message, rule.counter};
  }
  return {};
}

bool IsStateCode(std::string_view upper_cased) { return OneOf(kStateCodes, upper_cased); }

// Its row stands before the length rule, so it also sees short answers: "106" is refused here for
// its leading 1, while "212555" passes and is then refused as too short.
bool IsInvalidPhone(std::string_view digits) {
  std::string_view area = Part(digits, 0, 3);
  std::string_view exchange = Part(digits, 3, 3);
  std::string_view line = Part(digits, 6, 4);
  return area.starts_with('0') || area.starts_with('1') || OneOf(kRefusedAreaCodes, area) ||
         OneOf(kRefusedExchanges, exchange) || (exchange == "555" && line == "1212") ||
         OneDigitRepeated(Part(digits, 0, 9), 9) || OneDigitRepeated(Part(digits, 3, 7), 7);
}

// "011000015" gives 1*7 + 1*1 + 1*7 + 5*1 = 20 and passes. Nine zeros would sum to 0 and pass too,
// hence the separate comparison.
bool RoutingChecksumPasses(std::string_view digits) {
  int sum = 0;
  for (size_t i = 0; i < kRoutingWeights.size() && i < digits.size(); ++i) {
    sum += kRoutingWeights[i] * (digits[i] - '0');
  }
  return digits != "000000000" && sum % 10 == 0;
}

// Areas 1 to 626 and 700 to 728 pass; 0, 627 to 699 and 729 upwards are refused, whatever the
// group and serial.
bool IsInvalidSsn(std::string_view digits) {
  int area = DecimalValue(Part(digits, 0, 3));
  std::string_view group = Part(digits, 3, 2);
  std::string_view serial = Part(digits, 5, 4);
  return area == 0 || (area >= 627 && area <= 699) || area >= 729 || group == "00" ||
         serial == "0000";
}

std::string FormatAmount(std::string_view typed) {
  char formatted[64];
  std::snprintf(formatted, sizeof formatted, "%4.2f", kit::ParseReal(typed));
  return kit::Cut(formatted, FieldWidth(CheckField::kAmount));
}

std::string StoredForm(CheckField field, std::string_view answer) {
  if (field == CheckField::kAmount) return FormatAmount(answer);
  std::string stored = field == CheckField::kState ? kit::UpperCase(answer) : std::string(answer);
  return kit::Cut(stored, FieldWidth(field));
}

}  // namespace pyx
