/*
 * Edits, checks, stores and formats the answers to the door's questions. EditAnswer takes one key,
 * picks an editor by the kind of step and changes the buffer and the caller's screen together.
 * CheckAnswer judges the buffer without changing it, and StoreAnswer copies it into the debit
 * without judging it, so an answer has to be accepted before it is stored. Phone, Social Security
 * and birth date answers keep their separators in the buffer, and their rules read fixed positions
 * that count on them.
 */
#include "pyxpl/validation.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "kit/input.h"
#include "kit/output.h"
#include "kit/text.h"
#include "platform/letter_case.h"

namespace pyxpl {

namespace {

using kit::key::kBackspace;

enum class AnswerKind { kNone, kText, kNumber, kChoice, kMenu };

// The number steps: where the door puts in a separator, and at which lengths a Backspace
// takes the separator with the digit before it.
struct NumberRules {
  State step;
  char separator;
  // Text lengths, separators included, at which a new digit gets the separator in front of it: for
  // a birth date, 02 and then 2 give 02/2.
  std::array<size_t, 2> separator_at;
  // Compared with the length before the erase: for a phone, length 5 turns 310-5 into 310, and
  // length 8 turns 310-555- into 310-55.
  std::array<size_t, 2> double_erase_at;
};
constexpr std::array<NumberRules, 5> kNumberRules = {{
    {State::kPhone, '-', {3, 7}, {5, 8}},
    {State::kSsn, '-', {3, 6}, {5, 7}},
    {State::kBirthDate, '/', {2, 5}, {4, 6}},
    {State::kAccountNumber, 0, {}, {}},
    {State::kAmount, 0, {}, {}},
}};

constexpr std::string_view kCheckingWord = "Checking";
constexpr std::string_view kSavingsWord = "Savings";

constexpr std::string_view kInvalidZip = "Invalid Zip Code";
constexpr std::string_view kInvalidPhone = "Invalid Phone Number";
constexpr std::string_view kInvalidSsn = "Invalid Social Security Number";
constexpr std::string_view kInvalidDate = "Invalid Date.";
constexpr std::string_view kInvalidAba = "Invalid ABA number.";

// The answers written between quotes in the transaction line. A quote inside one would end
// its field early and shift every field after it, so it is refused with the field's message,
// or, for the fields that only ring the bell, with a message saying why.
constexpr char kQuote = '"';
constexpr std::string_view kNoQuotes = "Quotation marks (\") cannot be used in this answer.";
struct QuotedAnswer {
  State step;
  std::string_view message;
};
constexpr std::array<QuotedAnswer, 7> kQuotedAnswers = {{
    {State::kName, kNoQuotes},
    {State::kAddress, kNoQuotes},
    {State::kCity, kNoQuotes},
    {State::kStateCode, kNoQuotes},
    {State::kZip, kInvalidZip},
    {State::kBankName, kNoQuotes},
    {State::kAbaNumber, kInvalidAba},
}};

// The steps that only need a minimum length; shorter answers ring the bell.
struct MinimumLength {
  State step;
  size_t length;
};
// CheckAnswer comes here only for steps its switch does not decide; a step found in neither place
// is refused with the bell.
constexpr std::array<MinimumLength, 10> kMinimumLengths = {{
    {State::kName, 6},
    {State::kAddress, 5},
    {State::kCity, 4},
    {State::kStateCode, 1},
    {State::kBankName, 6},
    {State::kAccountNumber, 5},
    {State::kAmount, 1},
    {State::kEditMenu, 1},
    {State::kAuthorization, 1},
    {State::kAccountType, 1},
}};

AnswerKind KindOf(State step) {
  switch (step) {
    case State::kName:
    case State::kAddress:
    case State::kCity:
    case State::kStateCode:
    case State::kZip:
    case State::kBankName:
    case State::kAbaNumber:
    case State::kAuthorization:
      return AnswerKind::kText;
    case State::kPhone:
    case State::kSsn:
    case State::kBirthDate:
    case State::kAccountNumber:
    case State::kAmount:
      return AnswerKind::kNumber;
    case State::kAccountType:
      return AnswerKind::kChoice;
    case State::kEditMenu:
      return AnswerKind::kMenu;
    default:
      return AnswerKind::kNone;
  }
}

// EditNumber uses the result without a null test, so each step that KindOf calls kNumber must have
// its row in the table.
const NumberRules* NumberRulesOf(State step) {
  for (const NumberRules& rules : kNumberRules) {
    if (rules.step == step) return &rules;
  }
  return nullptr;
}

// Rows without separators hold zeros, so length 0 must not match: otherwise the first digit of an
// account number or amount would get a NUL character in front of it.
bool Contains(const std::array<size_t, 2>& lengths, size_t length) {
  return length > 0 && (lengths[0] == length || lengths[1] == length);
}

using platform::IsDigit;
using platform::Upper;

void Echo(kit::Door& door, char c) { kit::SendText(door, std::string(1, c)); }

void Append(kit::Door& door, AnswerBuffer& buffer, char c) {
  Echo(door, c);
  buffer.text += c;
}

void DropLast(kit::Door& door, AnswerBuffer& buffer, size_t n) {
  if (buffer.text.size() < n) n = buffer.text.size();
  buffer.text.resize(buffer.text.size() - n);
  kit::EraseBack(door, static_cast<int>(n));
}

bool HasRoom(const AnswerBuffer& buffer) { return buffer.text.size() < buffer.max; }

// Keys outside printable ASCII, and keys that find the buffer full, are dropped without an echo. A
// quotation mark does get in here and is turned down later by CheckAnswer for the steps in
// kQuotedAnswers.
void EditText(kit::Door& door, State step, AnswerBuffer& buffer, uint8_t key) {
  if (key == kBackspace) {
    if (!buffer.text.empty()) DropLast(door, buffer, 1);
    return;
  }
  if (key < ' ' || key > '~' || !HasRoom(buffer)) return;
  char c = static_cast<char>(key);
  // CheckRoutingNumber weighs characters by position, so a typed dash must not take up a place.
  if (step == State::kAbaNumber && c == '-') return;
  if (step == State::kAuthorization) c = platform::Upper(c);
  Append(door, buffer, c);
}

void EditNumber(kit::Door& door, State step, AnswerBuffer& buffer, uint8_t key) {
  const NumberRules& rules = *NumberRulesOf(step);
  if (key == kBackspace) {
    if (buffer.text.empty()) return;
    DropLast(door, buffer, Contains(rules.double_erase_at, buffer.text.size()) ? 2 : 1);
    return;
  }
  char c = static_cast<char>(key);
  bool taken = IsDigit(c) || (c == '.' && step == State::kAmount);
  if (!taken || !HasRoom(buffer)) return;
  if (IsDigit(c) && Contains(rules.separator_at, buffer.text.size())) {
    Append(door, buffer, rules.separator);
  }
  Append(door, buffer, c);
}

std::string_view ShownChoiceWord(const AnswerBuffer& buffer) {
  if (buffer.text == "C") return kCheckingWord;
  if (buffer.text == "S") return kSavingsWord;
  return {};
}

void EditChoice(kit::Door& door, AnswerBuffer& buffer, uint8_t key) {
  char c = Upper(static_cast<char>(key));
  if (c != 'C' && c != 'S' && key != kBackspace) return;
  std::string_view shown = ShownChoiceWord(buffer);
  // The buffer holds one letter while the screen shows a whole word, so the erase goes by the
  // word's length. It must come before the buffer changes, because the word is derived from the
  // old letter: going from C to S first takes away the eight characters of Checking.
  if (!shown.empty()) kit::EraseBack(door, static_cast<int>(shown.size()));
  if (key == kBackspace) {
    // A cleared choice is kNoChoice, not an empty text; CheckAnswer refuses both with the bell.
    buffer.text = std::string(1, kNoChoice);
    return;
  }
  buffer.text = std::string(1, c);
  kit::SendText(door, ShownChoiceWord(buffer));
}

void EditMenuChoice(kit::Door& door, AnswerBuffer& buffer, uint8_t key) {
  if (key == kBackspace) {
    if (!buffer.text.empty()) DropLast(door, buffer, 1);
    return;
  }
  char c = Upper(static_cast<char>(key));
  if ((IsDigit(c) || c == 'A' || c == 'Q') && buffer.text.size() < 2) Append(door, buffer, c);
}

int NumberAt(std::string_view text, size_t at, size_t length) {
  return kit::ParseInteger(text.substr(at, length));
}

bool AllDigitsAt(std::string_view text, std::initializer_list<size_t> positions) {
  for (size_t at : positions) {
    if (at >= text.size() || !IsDigit(text[at])) return false;
  }
  return true;
}

// NNN-NNN-NNNN: the area code, the exchange and the line number.
bool PhoneRulesPass(std::string_view phone) {
  // Positions 3 and 7 are left out because the separators stand there, as in 310-555-1234.
  if (!AllDigitsAt(phone, {0, 1, 2, 4, 5, 6, 8, 9, 10, 11})) return false;
  std::string_view area = phone.substr(0, 3);
  std::string_view exchange = phone.substr(4, 3);
  std::string_view line = phone.substr(8, 4);
  if (area[0] == '0' || area[0] == '1') return false;
  for (std::string_view barred : {"900", "911", "976", "411", "611"}) {
    if (area == barred) return false;
  }
  for (std::string_view barred : {"411", "611", "911"}) {
    if (exchange == barred) return false;
  }
  // Only the pair is barred, so 555-1234 passes.
  return !(exchange == "555" && line == "1212");
}

// NNN-NN-NNNN: the area, the group and the serial.
bool SsnRulesPass(std::string_view ssn) {
  int area = NumberAt(ssn, 0, 3);
  // Areas 0, 627 to 699 and 729 upward fail. 123-45-6789 passes with area 123, group 45 and serial
  // 6789.
  bool area_issued = (area >= 1 && area <= 626) || (area >= 700 && area <= 728);
  return area_issued && NumberAt(ssn, 4, 2) != 0 && NumberAt(ssn, 7, 4) != 0;
}

// MM/DD/YY: a month 1 to 12 and a day no later than the month's last (29 for February); the
// year is not checked.
bool DateRulesPass(std::string_view date) {
  constexpr std::array<int, 12> kLastDay = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = NumberAt(date, 0, 2);
  if (month < 1 || month > 12) return false;
  // The month test above keeps the index inside the table. 04/31/60 is refused because 31 exceeds
  // the 30 at index 3.
  return NumberAt(date, 3, 2) <= kLastDay[static_cast<size_t>(month - 1)];
}

Verdict Accepted() { return {true, {}}; }
Verdict Bell() { return {false, {}}; }
Verdict Rejected(std::string_view message) { return {false, std::string(message)}; }

// Length decides first: a short answer only gets the bell, and the rules, which read fixed
// positions, run only on one that is long enough. With exact set, a longer answer gets the bell
// too. A birth date of 02/2 rings, while 13/01/60 gets the message.
Verdict CheckNumberAnswer(std::string_view answer, size_t length, bool exact,
                          bool (*rules)(std::string_view), std::string_view message) {
  if (answer.size() < length || (exact && answer.size() != length)) return Bell();
  return rules(answer) ? Accepted() : Rejected(message);
}

// Typed 25 is stored as 25.00. Typed 99999999 becomes 99999999.00, of which the cut leaves eight
// characters.
std::string StoredAmount(std::string_view typed) {
  return kit::Cut(DecimalText(ReadDecimal(typed)), width::kAmount);
}

}  // namespace

void EditAnswer(kit::Door& door, State step, AnswerBuffer& buffer, uint8_t key) {
  switch (KindOf(step)) {
    case AnswerKind::kText:
      return EditText(door, step, buffer, key);
    case AnswerKind::kNumber:
      return EditNumber(door, step, buffer, key);
    case AnswerKind::kChoice:
      return EditChoice(door, buffer, key);
    case AnswerKind::kMenu:
      return EditMenuChoice(door, buffer, key);
    case AnswerKind::kNone:
      return;
  }
}

Verdict CheckAnswer(State step, const AnswerBuffer& buffer) {
  std::string_view answer = buffer.text;
  // Comes before the step's own checks, so a name with a quote is refused with a reason even
  // though it is long enough to pass.
  if (answer.find(kQuote) != std::string_view::npos) {
    for (const QuotedAnswer& quoted : kQuotedAnswers) {
      if (quoted.step == step) return Rejected(quoted.message);
    }
  }
  switch (step) {
    case State::kZip:
      return answer.size() == 5 && answer != "00000" ? Accepted() : Rejected(kInvalidZip);
    case State::kPhone:
      return CheckNumberAnswer(answer, 12, false, PhoneRulesPass, kInvalidPhone);
    case State::kSsn:
      return CheckNumberAnswer(answer, 11, false, SsnRulesPass, kInvalidSsn);
    case State::kBirthDate:
      return CheckNumberAnswer(answer, 8, true, DateRulesPass, kInvalidDate);
    case State::kAbaNumber:
      return CheckRoutingNumber(answer) ? Accepted() : Rejected(kInvalidAba);
    case State::kAccountType:
      return !answer.empty() && answer[0] != kNoChoice ? Accepted() : Bell();
    default:
      break;
  }
  for (const MinimumLength& rule : kMinimumLengths) {
    if (rule.step == step) return answer.size() >= rule.length ? Accepted() : Bell();
  }
  return Bell();
}

void StoreAnswer(State step, const AnswerBuffer& buffer, DebitTransaction& debit) {
  const std::string& text = buffer.text;
  switch (step) {
    case State::kName:
      debit.name = kit::Cut(text, width::kName);
      break;
    case State::kAddress:
      debit.address = kit::Cut(text, width::kAddress);
      break;
    case State::kCity:
      debit.city = kit::Cut(text, width::kCity);
      break;
    case State::kStateCode:
      debit.state = kit::Cut(text, width::kState);
      break;
    case State::kZip:
      debit.zip = kit::Cut(text, width::kZip);
      break;
    case State::kPhone:
      // The dashes go before the cut: 310-555-1234 has twelve characters, and cutting that to ten
      // would lose digits.
      debit.phone = kit::Cut(StripDashes(text), width::kPhone);
      break;
    case State::kSsn:
      debit.ssn = kit::Cut(StripDashes(text), width::kSsn);
      break;
    case State::kBirthDate:
      debit.birth_date = kit::Cut(text, width::kBirthDate);
      break;
    case State::kBankName:
      debit.bank_name = kit::Cut(text, width::kBankName);
      break;
    case State::kAbaNumber:
      debit.aba_number = kit::Cut(text, width::kAbaNumber);
      break;
    case State::kAccountType:
      debit.account_type = kit::Cut(text, width::kAccountType);
      break;
    case State::kAccountNumber:
      debit.account_number = kit::Cut(text, width::kAccountNumber);
      break;
    case State::kAmount:
      debit.amount = StoredAmount(text);
      break;
    default:
      break;
  }
}

// Multiplies the first nine digits by 3, 7 and 1 in turn and accepts a sum that ends in 0.
// 123456780 gives 3+14+3+12+35+6+21+56+0 = 150 and passes.
bool CheckRoutingNumber(std::string_view text) {
  constexpr std::array<int, 9> kWeights = {3, 7, 1, 3, 7, 1, 3, 7, 1};
  // Nine zeros add up to 0 and would pass, so they are refused outright. A shorter text must not
  // reach the loop, which reads nine characters.
  if (text == "000000000" || text.size() < kWeights.size()) return false;
  int sum = 0;
  for (size_t i = 0; i < kWeights.size(); ++i) {
    sum += (static_cast<unsigned char>(text[i]) - '0') * kWeights[i];
  }
  std::string written = std::to_string(sum);
  return written.back() == '0';
}

std::string StripDashes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '-') out += c;
  }
  return out;
}

namespace {
// The numbers in after count digits, not characters written, so an earlier dash does not shift a
// later one. A dash needs a digit behind it: 123456789 with 3 and 5 gives 123-45-6789, while 123
// stays 123.
std::string WithDashesAfter(std::string_view digits, std::initializer_list<size_t> after) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    for (size_t a : after) {
      if (i + 1 == a && i + 1 < digits.size()) out += '-';
    }
  }
  return out;
}
}  // namespace

std::string FormatSsnForShow(std::string_view digits) { return WithDashesAfter(digits, {3, 5}); }

std::string FormatPhoneForShow(std::string_view digits) { return WithDashesAfter(digits, {3, 6}); }

// The scan admits leading blanks, a sign, digits and one point, and the whole text has to fit or
// the result is 0. That keeps out 1e3, which strtod would take as 1000, and 12abc, of which it
// would read the 12.
double ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i != text.size()) return 0;
  std::string number(text.substr(start));
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  // A lone sign or point passes the scan but gives strtod nothing to convert, which leaves end at
  // the start.
  return end == number.c_str() ? 0 : value;
}

std::string DecimalText(double value) {
  // A finite value too long for this buffer is cut short by snprintf, not written past its end.
  char text[64];
  std::snprintf(text, sizeof text, "%4.2f", value);
  return text;
}

}  // namespace pyxpl
