/*
 * Tests how debit answers are judged, stored, shown and typed. One table sends answers through
 * CheckAnswer and a second sends them through StoreAnswer into a fresh DebitTransaction; both name
 * their cases with CaseName, which has to give distinct names. The keystroke tests feed EditAnswer
 * one byte at a time against a test door and compare the text left in the buffer. Some answers
 * recur to show how the stages differ: 1.2.3 can be typed, passes the check and is stored as 0.00.
 */
#include "pyxpl/validation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "kit/door_test_support.h"

namespace pyxpl {
namespace {

constexpr const char* kQuoteMessage = "Quotation marks (\") cannot be used in this answer.";

// One row for CheckAnswer. The answer is a std::string because a row may hold a lone kNoChoice, a
// zero byte that a char pointer would read as an empty answer. The message must not be null, as
// PrintTo reads its first character.
struct CheckCase {
  State step;
  std::string answer;
  bool accepted;
  const char* message;
};

std::string StepName(State step) {
  static constexpr struct {
    State step;
    const char* name;
  } kStepNames[] = {
      {State::kName, "Name"},
      {State::kAddress, "Address"},
      {State::kCity, "City"},
      {State::kStateCode, "State"},
      {State::kZip, "Zip"},
      {State::kPhone, "Phone"},
      {State::kSsn, "Ssn"},
      {State::kBirthDate, "BirthDate"},
      {State::kBankName, "BankName"},
      {State::kAbaNumber, "AbaNumber"},
      {State::kAccountType, "AccountType"},
      {State::kAccountNumber, "AccountNumber"},
      {State::kAmount, "Amount"},
      {State::kEditMenu, "EditMenu"},
      {State::kAuthorization, "Authorization"},
  };
  for (const auto& entry : kStepNames) {
    if (entry.step == step) return entry.name;
  }
  // A step absent from the table still gets a usable name, built from its enum value.
  return "Step" + std::to_string(static_cast<int>(step));
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase; without it a failing row is dumped as raw bytes. PrintToString escapes the answer,
// which makes a zero byte visible.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << StepName(c.step) << " " << testing::PrintToString(c.answer)
      << (c.accepted ? ": accepted" : ": refused") << (*c.message ? ", " : "") << c.message;
}

// A case's name: the step, the answer's letters and digits and the case's place in its table
// (answers differ in their other characters), as "Phone_2125551212_11".
std::string CaseName(State step, std::string_view answer, size_t index) {
  std::string name = StepName(step) + '_';
  for (char c : answer) {
    // The cast is needed because isalnum is undefined for negative values other than EOF. The
    // other characters go because GoogleTest takes only letters, digits and underscores in a case
    // name.
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  // The index keeps names unique: the zip answers 1234 and 1234" both shrink to Zip_1234.
  return name + '_' + std::to_string(index);
}

class CheckAnswerTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckAnswerTest, JudgesTheWholeAnswer) {
  const CheckCase& c = GetParam();
  // The limit of 30 is longer than every answer in the table, so no row is judged with a full
  // buffer.
  Verdict verdict = CheckAnswer(c.step, AnswerBuffer{c.answer, 30});
  EXPECT_EQ(verdict.accepted, c.accepted) << c.answer;
  EXPECT_EQ(verdict.message, c.message) << c.answer;
}

// Many rows stand in pairs around a limit: Bob Sm passes with six characters and Bob S fails with
// five; SSNs starting 626, 700 and 728 pass while 627 and 729 fail. An unfinished phone, SSN or
// date is refused without words, a complete but impossible one with a message. For the routing
// number, 123456780 weighs 20 + 53 + 77 = 150 and passes, 123456789 weighs 159 and fails, and nine
// zeros are refused although their sum of 0 is a multiple of ten.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckAnswerTest,
    testing::Values(
        CheckCase{State::kName, "Bob Sm", true, ""}, CheckCase{State::kName, "Bob S", false, ""},
        CheckCase{State::kAddress, "1 Elm", true, ""},
        CheckCase{State::kAddress, "1 El", false, ""}, CheckCase{State::kCity, "Reno", true, ""},
        CheckCase{State::kCity, "Ren", false, ""}, CheckCase{State::kStateCode, "", false, ""},
        CheckCase{State::kStateCode, "N", true, ""},
        CheckCase{State::kZip, "00000", false, "Invalid Zip Code"},
        CheckCase{State::kZip, "1234", false, "Invalid Zip Code"},
        CheckCase{State::kZip, "ABCDE", true, ""},
        CheckCase{State::kPhone, "212-555-1212", false, "Invalid Phone Number"},
        CheckCase{State::kPhone, "212-555-1234", true, ""},
        CheckCase{State::kPhone, "900-123-4567", false, "Invalid Phone Number"},
        CheckCase{State::kPhone, "011-234-5678", false, "Invalid Phone Number"},
        CheckCase{State::kPhone, "212-411-2345", false, "Invalid Phone Number"},
        CheckCase{State::kPhone, "611-234-5678", false, "Invalid Phone Number"},
        CheckCase{State::kPhone, "212-555-123", false, ""},
        // A hand-off value not in the typed form must be corrected.
        CheckCase{State::kPhone, "(212)5551234", false, "Invalid Phone Number"},
        CheckCase{State::kSsn, "626-12-3456", true, ""},
        CheckCase{State::kSsn, "700-12-3456", true, ""},
        CheckCase{State::kSsn, "728-12-3456", true, ""},
        CheckCase{State::kSsn, "627-12-3456", false, "Invalid Social Security Number"},
        CheckCase{State::kSsn, "729-12-3456", false, "Invalid Social Security Number"},
        CheckCase{State::kSsn, "000-12-3456", false, "Invalid Social Security Number"},
        CheckCase{State::kSsn, "123-00-4567", false, "Invalid Social Security Number"},
        CheckCase{State::kSsn, "123-45-0000", false, "Invalid Social Security Number"},
        CheckCase{State::kSsn, "123-45-678", false, ""},
        CheckCase{State::kBirthDate, "02/29/95", true, ""},
        CheckCase{State::kBirthDate, "12/00/60", true, ""},
        CheckCase{State::kBirthDate, "02/30/60", false, "Invalid Date."},
        CheckCase{State::kBirthDate, "13/01/60", false, "Invalid Date."},
        CheckCase{State::kBirthDate, "04/31/60", false, "Invalid Date."},
        CheckCase{State::kBirthDate, "00/10/60", false, "Invalid Date."},
        CheckCase{State::kBirthDate, "12/31/6", false, ""},
        CheckCase{State::kBankName, "First ", true, ""},
        CheckCase{State::kBankName, "First", false, ""},
        CheckCase{State::kAbaNumber, "123456780", true, ""},
        CheckCase{State::kAbaNumber, "111000025", true, ""},
        CheckCase{State::kAbaNumber, "123456789", false, "Invalid ABA number."},
        CheckCase{State::kAbaNumber, "000000000", false, "Invalid ABA number."},
        CheckCase{State::kAbaNumber, "12345678", false, "Invalid ABA number."},
        CheckCase{State::kAccountType, std::string(1, kNoChoice), false, ""},
        CheckCase{State::kAccountType, "S", true, ""},
        CheckCase{State::kAccountNumber, "12345", true, ""},
        CheckCase{State::kAccountNumber, "1234", false, ""},
        CheckCase{State::kAmount, "", false, ""}, CheckCase{State::kAmount, "1.2.3", true, ""},
        CheckCase{State::kEditMenu, "", false, ""}, CheckCase{State::kAuthorization, "", false, ""},
        CheckCase{State::kAuthorization, "NO", true, ""},
        // A quote would end its quoted field in the transaction line early.
        CheckCase{State::kName, "A\",\"B\",\"C", false, kQuoteMessage},
        CheckCase{State::kAddress, "12 \"Elm\" St", false, kQuoteMessage},
        CheckCase{State::kCity, "Re\"no", false, kQuoteMessage},
        CheckCase{State::kStateCode, "\"", false, kQuoteMessage},
        CheckCase{State::kZip, "1234\"", false, "Invalid Zip Code"},
        CheckCase{State::kBankName, "First \"Bank\"", false, kQuoteMessage},
        CheckCase{State::kAbaNumber, "12345678\"", false, "Invalid ABA number."}),
    [](const testing::TestParamInfo<CheckCase>& info) {
      return CaseName(info.param.step, info.param.answer, info.index);
    });

TEST(CheckAnswer, NoChoiceYetRingsTheBell) {
  // The text is one zero byte long, so a test for an empty text alone would let it through.
  Verdict verdict = CheckAnswer(State::kAccountType, AnswerBuffer{std::string(1, kNoChoice), 1});
  EXPECT_FALSE(verdict.accepted);
  EXPECT_EQ(verdict.message, "");
}

// One row for StoreAnswer. The member pointer names the field the step should fill, which lets a
// single test body compare phone, name or amount.
struct StoreCase {
  State step;
  const char* answer;
  std::string DebitTransaction::*field;
  const char* stored;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << StepName(c.step) << " " << testing::PrintToString(c.answer) << " stored as "
      << testing::PrintToString(c.stored);
}

class StoreAnswerTest : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreAnswerTest, StoresTheStoredForm) {
  const StoreCase& c = GetParam();
  DebitTransaction debit;
  // The limit of 30 holds the 27-character name in whole, so its cut to 22 characters has to come
  // from StoreAnswer.
  StoreAnswer(c.step, AnswerBuffer{c.answer, 30}, debit);
  EXPECT_EQ(debit.*c.field, c.stored) << c.answer;
}

// Amounts are rewritten through a number: .5 becomes 0.50, and a lone point or 1.2.3 is no decimal
// number and becomes 0.00. Eight digits are the exception to the two decimals: 99999999 comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Answers, StoreAnswerTest,
    testing::Values(StoreCase{State::kPhone, "310-555-1234", &DebitTransaction::phone,
                              "3105551234"},
                    StoreCase{State::kSsn, "123-45-6789", &DebitTransaction::ssn, "123456789"},
                    StoreCase{State::kName, "mixed Case", &DebitTransaction::name, "mixed Case"},
                    StoreCase{State::kName, "A name well over twenty-two", &DebitTransaction::name,
                              "A name well over twent"},
                    StoreCase{State::kAmount, "5", &DebitTransaction::amount, "5.00"},
                    StoreCase{State::kAmount, "12.5", &DebitTransaction::amount, "12.50"},
                    StoreCase{State::kAmount, ".5", &DebitTransaction::amount, "0.50"},
                    StoreCase{State::kAmount, ".", &DebitTransaction::amount, "0.00"},
                    StoreCase{State::kAmount, "12.", &DebitTransaction::amount, "12.00"},
                    StoreCase{State::kAmount, "1.2.3", &DebitTransaction::amount, "0.00"},
                    StoreCase{State::kAmount, "99999999", &DebitTransaction::amount, "99999999"},
                    StoreCase{State::kAccountType, "C", &DebitTransaction::account_type, "C"}),
    [](const testing::TestParamInfo<StoreCase>& info) {
      return CaseName(info.param.step, info.param.answer, info.index);
    });

TEST(Formats, ShowsStoredDigitsWithDashes) {
  EXPECT_EQ(FormatSsnForShow("123456789"), "123-45-6789");
  EXPECT_EQ(FormatPhoneForShow("3105551234"), "310-555-1234");
  EXPECT_EQ(StripDashes("3-1-0"), "310");
}

// Types keys into a buffer of a step and shows what the caller saw.
class EditAnswerTest : public testing::Test {
 protected:
  // Starts a new buffer, types the keys one by one and returns the resulting text. The account
  // type passes kNoChoice as its start, since its buffer holds one character even before a choice.
  std::string Type(State step, std::string_view keys, uint8_t max, std::string start = {}) {
    buffer_ = AnswerBuffer{std::move(start), max};
    // Takes and drops what earlier calls echoed, so that a later Sent covers just these keys.
    t_.Sent();
    for (char c : keys) EditAnswer(t_.door, step, buffer_, static_cast<uint8_t>(c));
    return buffer_.text;
  }
  kit::testing::TestDoor t_;
  AnswerBuffer buffer_;
};

TEST_F(EditAnswerTest, NumberStepsPutInTheirSeparators) {
  EXPECT_EQ(Type(State::kPhone, "3105551234", 12), "310-555-1234");
  // The x is ignored, and the dashes count toward the limit of 11: nine digits plus two.
  EXPECT_EQ(Type(State::kSsn, "123456789x", 11), "123-45-6789");
  EXPECT_EQ(Type(State::kBirthDate, "022995", 8), "02/29/95");
  EXPECT_EQ(Type(State::kAccountNumber, "12-34.", 17), "1234");
  EXPECT_EQ(Type(State::kAmount, "1.2.3", 8), "1.2.3");
  // The ninth digit meets a full buffer and is dropped.
  EXPECT_EQ(Type(State::kAmount, "123456789", 8), "12345678");
}

TEST_F(EditAnswerTest, BackspaceTakesASeparatorWithTheDigitBeforeIt) {
  EXPECT_EQ(Type(State::kPhone, "3105", 12), "310-5");
  EXPECT_NE(t_.Sent().find("310-5"), std::string::npos);
  EXPECT_EQ(Type(State::kPhone, "3105\b", 12), "310");
  // The second dash outlasts the digit after it: 310-555-1 loses just the 1, and the next
  // backspace takes the dash together with the 5 before it, giving 310-55. The first dash, above,
  // goes along with the digit that follows it.
  EXPECT_EQ(Type(State::kPhone, "3105551\b", 12), "310-555-");
  EXPECT_EQ(Type(State::kPhone, "3105551\b\b", 12), "310-55");
  EXPECT_EQ(Type(State::kSsn, "1234\b", 11), "123");
  EXPECT_EQ(Type(State::kSsn, "123456\b", 11), "123-45-");
  EXPECT_EQ(Type(State::kSsn, "123456\b\b", 11), "123-4");
  EXPECT_EQ(Type(State::kBirthDate, "123\b", 8), "12");
  EXPECT_EQ(Type(State::kBirthDate, "1231\b\b", 8), "12");
  EXPECT_EQ(Type(State::kPhone, "\b", 12), "");
}

TEST_F(EditAnswerTest, TextStepsKeepCaseButTheSignatureIsRaised) {
  EXPECT_EQ(Type(State::kName, "Bob\x01 sm\bM", 22), "Bob sM");
  EXPECT_EQ(Type(State::kStateCode, "cal", 2), "ca");
  EXPECT_EQ(Type(State::kAbaNumber, "12-3", 9), "123");
  EXPECT_EQ(Type(State::kAuthorization, "agree!", 5), "AGREE");
  // The exclamation mark arrives when all five places are taken and must not be echoed; the
  // letters are echoed as raised, not as typed.
  EXPECT_EQ(t_.Sent(), "AGREE");
}

TEST_F(EditAnswerTest, ChoiceShowsOneWord) {
  // The later key replaces the earlier choice instead of being refused by the limit of one.
  EXPECT_EQ(Type(State::kAccountType, "cs", 1, std::string(1, kNoChoice)), "S");
  std::string sent = t_.Sent();
  EXPECT_NE(sent.find("Checking"), std::string::npos);
  EXPECT_NE(sent.find("Savings"), std::string::npos);
  EXPECT_EQ(Type(State::kAccountType, "x\b", 1, std::string(1, kNoChoice)),
            std::string(1, kNoChoice));
  // Backspace returns to the zero byte, not to an empty text, so the buffer keeps its length of
  // one.
  EXPECT_EQ(Type(State::kAccountType, "C\b", 1, std::string(1, kNoChoice)),
            std::string(1, kNoChoice));
}

TEST_F(EditAnswerTest, MenuChoicesAreRaisedAndAtMostTwo) {
  EXPECT_EQ(Type(State::kEditMenu, "q", 2), "Q");
  // The x is skipped, 1 and 0 fill the two places, and the 5 is dropped.
  EXPECT_EQ(Type(State::kEditMenu, "1x05", 2), "10");
  EXPECT_EQ(Type(State::kEditMenu, "a\b7", 2), "7");
}

}  // namespace
}  // namespace pyxpl
