#include "pyxpl/validation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "kit/door_test_support.h"

namespace pyxpl {
namespace {

constexpr const char* kQuoteMessage = "Quotation marks (\") cannot be used in this answer.";

struct CheckCase {
  DebitStep step;
  std::string answer;
  bool accepted;
  const char* message;
};

std::string StepName(DebitStep step) {
  static constexpr struct {
    DebitStep step;
    const char* name;
  } kStepNames[] = {
      {DebitStep::kName, "Name"},
      {DebitStep::kAddress, "Address"},
      {DebitStep::kCity, "City"},
      {DebitStep::kState, "State"},
      {DebitStep::kZip, "Zip"},
      {DebitStep::kPhone, "Phone"},
      {DebitStep::kSsn, "Ssn"},
      {DebitStep::kBirthDate, "BirthDate"},
      {DebitStep::kBankName, "BankName"},
      {DebitStep::kAbaNumber, "AbaNumber"},
      {DebitStep::kAccountType, "AccountType"},
      {DebitStep::kAccountNumber, "AccountNumber"},
      {DebitStep::kAmount, "Amount"},
      {DebitStep::kEditMenu, "EditMenu"},
      {DebitStep::kAuthorization, "Authorization"},
  };
  for (const auto& entry : kStepNames) {
    if (entry.step == step) return entry.name;
  }
  return "Step" + std::to_string(static_cast<int>(step));
}

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << StepName(c.step) << " " << testing::PrintToString(c.answer)
      << (c.accepted ? ": accepted" : ": refused") << (*c.message ? ", " : "") << c.message;
}

// A case's name: the step, the answer's letters and digits and the case's place in its table
// (answers differ in their other characters), as "Phone_2125551212_11".
std::string CaseName(DebitStep step, std::string_view answer, size_t index) {
  std::string name = StepName(step) + '_';
  for (char c : answer) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name + '_' + std::to_string(index);
}

class CheckAnswerTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckAnswerTest, JudgesTheWholeAnswer) {
  const CheckCase& c = GetParam();
  Verdict verdict = CheckAnswer(c.step, AnswerBuffer{c.answer, 30});
  EXPECT_EQ(verdict.accepted, c.accepted) << c.answer;
  EXPECT_EQ(verdict.message, c.message) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CheckAnswerTest,
    testing::Values(
        CheckCase{DebitStep::kName, "Bob Sm", true, ""},
        CheckCase{DebitStep::kName, "Bob S", false, ""},
        CheckCase{DebitStep::kAddress, "1 Elm", true, ""},
        CheckCase{DebitStep::kAddress, "1 El", false, ""},
        CheckCase{DebitStep::kCity, "Reno", true, ""},
        CheckCase{DebitStep::kCity, "Ren", false, ""}, CheckCase{DebitStep::kState, "", false, ""},
        CheckCase{DebitStep::kState, "N", true, ""},
        CheckCase{DebitStep::kZip, "00000", false, "Invalid Zip Code"},
        CheckCase{DebitStep::kZip, "1234", false, "Invalid Zip Code"},
        CheckCase{DebitStep::kZip, "ABCDE", true, ""},
        CheckCase{DebitStep::kPhone, "212-555-1212", false, "Invalid Phone Number"},
        CheckCase{DebitStep::kPhone, "212-555-1234", true, ""},
        CheckCase{DebitStep::kPhone, "900-123-4567", false, "Invalid Phone Number"},
        CheckCase{DebitStep::kPhone, "011-234-5678", false, "Invalid Phone Number"},
        CheckCase{DebitStep::kPhone, "212-411-2345", false, "Invalid Phone Number"},
        CheckCase{DebitStep::kPhone, "611-234-5678", false, "Invalid Phone Number"},
        CheckCase{DebitStep::kPhone, "212-555-123", false, ""},
        // A hand-off value not in the typed form must be corrected.
        CheckCase{DebitStep::kPhone, "(212)5551234", false, "Invalid Phone Number"},
        CheckCase{DebitStep::kSsn, "626-12-3456", true, ""},
        CheckCase{DebitStep::kSsn, "700-12-3456", true, ""},
        CheckCase{DebitStep::kSsn, "728-12-3456", true, ""},
        CheckCase{DebitStep::kSsn, "627-12-3456", false, "Invalid Social Security Number"},
        CheckCase{DebitStep::kSsn, "729-12-3456", false, "Invalid Social Security Number"},
        CheckCase{DebitStep::kSsn, "000-12-3456", false, "Invalid Social Security Number"},
        CheckCase{DebitStep::kSsn, "123-00-4567", false, "Invalid Social Security Number"},
        CheckCase{DebitStep::kSsn, "123-45-0000", false, "Invalid Social Security Number"},
        CheckCase{DebitStep::kSsn, "123-45-678", false, ""},
        CheckCase{DebitStep::kBirthDate, "02/29/95", true, ""},
        CheckCase{DebitStep::kBirthDate, "12/00/60", true, ""},
        CheckCase{DebitStep::kBirthDate, "02/30/60", false, "Invalid Date."},
        CheckCase{DebitStep::kBirthDate, "13/01/60", false, "Invalid Date."},
        CheckCase{DebitStep::kBirthDate, "04/31/60", false, "Invalid Date."},
        CheckCase{DebitStep::kBirthDate, "00/10/60", false, "Invalid Date."},
        CheckCase{DebitStep::kBirthDate, "12/31/6", false, ""},
        CheckCase{DebitStep::kBankName, "First ", true, ""},
        CheckCase{DebitStep::kBankName, "First", false, ""},
        CheckCase{DebitStep::kAbaNumber, "123456780", true, ""},
        CheckCase{DebitStep::kAbaNumber, "111000025", true, ""},
        CheckCase{DebitStep::kAbaNumber, "123456789", false, "Invalid ABA number."},
        CheckCase{DebitStep::kAbaNumber, "000000000", false, "Invalid ABA number."},
        CheckCase{DebitStep::kAbaNumber, "12345678", false, "Invalid ABA number."},
        CheckCase{DebitStep::kAccountType, std::string(1, kNoChoice), false, ""},
        CheckCase{DebitStep::kAccountType, "S", true, ""},
        CheckCase{DebitStep::kAccountNumber, "12345", true, ""},
        CheckCase{DebitStep::kAccountNumber, "1234", false, ""},
        CheckCase{DebitStep::kAmount, "", false, ""},
        CheckCase{DebitStep::kAmount, "1.2.3", true, ""},
        CheckCase{DebitStep::kEditMenu, "", false, ""},
        CheckCase{DebitStep::kAuthorization, "", false, ""},
        CheckCase{DebitStep::kAuthorization, "NO", true, ""},
        // A quote would end its quoted field in the transaction line early.
        CheckCase{DebitStep::kName, "A\",\"B\",\"C", false, kQuoteMessage},
        CheckCase{DebitStep::kAddress, "12 \"Elm\" St", false, kQuoteMessage},
        CheckCase{DebitStep::kCity, "Re\"no", false, kQuoteMessage},
        CheckCase{DebitStep::kState, "\"", false, kQuoteMessage},
        CheckCase{DebitStep::kZip, "1234\"", false, "Invalid Zip Code"},
        CheckCase{DebitStep::kBankName, "First \"Bank\"", false, kQuoteMessage},
        CheckCase{DebitStep::kAbaNumber, "12345678\"", false, "Invalid ABA number."}),
    [](const testing::TestParamInfo<CheckCase>& info) {
      return CaseName(info.param.step, info.param.answer, info.index);
    });

TEST(CheckAnswer, NoChoiceYetRingsTheBell) {
  Verdict verdict =
      CheckAnswer(DebitStep::kAccountType, AnswerBuffer{std::string(1, kNoChoice), 1});
  EXPECT_FALSE(verdict.accepted);
  EXPECT_EQ(verdict.message, "");
}

struct StoreCase {
  DebitStep step;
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
  StoreAnswer(c.step, AnswerBuffer{c.answer, 30}, debit);
  EXPECT_EQ(debit.*c.field, c.stored) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StoreAnswerTest,
    testing::Values(
        StoreCase{DebitStep::kPhone, "310-555-1234", &DebitTransaction::phone, "3105551234"},
        StoreCase{DebitStep::kSsn, "123-45-6789", &DebitTransaction::ssn, "123456789"},
        StoreCase{DebitStep::kName, "mixed Case", &DebitTransaction::name, "mixed Case"},
        StoreCase{DebitStep::kName, "A name well over twenty-two", &DebitTransaction::name,
                  "A name well over twent"},
        StoreCase{DebitStep::kAmount, "5", &DebitTransaction::amount, "5.00"},
        StoreCase{DebitStep::kAmount, "12.5", &DebitTransaction::amount, "12.50"},
        StoreCase{DebitStep::kAmount, ".5", &DebitTransaction::amount, "0.50"},
        StoreCase{DebitStep::kAmount, ".", &DebitTransaction::amount, "0.00"},
        StoreCase{DebitStep::kAmount, "12.", &DebitTransaction::amount, "12.00"},
        StoreCase{DebitStep::kAmount, "1.2.3", &DebitTransaction::amount, "0.00"},
        StoreCase{DebitStep::kAmount, "99999999", &DebitTransaction::amount, "99999999"},
        StoreCase{DebitStep::kAccountType, "C", &DebitTransaction::account_type, "C"}),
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
  std::string Type(DebitStep step, std::string_view keys, uint8_t max, std::string start = {}) {
    buffer_ = AnswerBuffer{std::move(start), max};
    t_.Sent();
    for (char c : keys) EditAnswer(t_.door, step, buffer_, static_cast<uint8_t>(c));
    return buffer_.text;
  }
  kit::testing::TestDoor t_;
  AnswerBuffer buffer_;
};

TEST_F(EditAnswerTest, NumberStepsPutInTheirSeparators) {
  EXPECT_EQ(Type(DebitStep::kPhone, "3105551234", 12), "310-555-1234");
  EXPECT_EQ(Type(DebitStep::kSsn, "123456789x", 11), "123-45-6789");
  EXPECT_EQ(Type(DebitStep::kBirthDate, "022995", 8), "02/29/95");
  EXPECT_EQ(Type(DebitStep::kAccountNumber, "12-34.", 17), "1234");
  EXPECT_EQ(Type(DebitStep::kAmount, "1.2.3", 8), "1.2.3");
  EXPECT_EQ(Type(DebitStep::kAmount, "123456789", 8), "12345678");
}

TEST_F(EditAnswerTest, BackspaceTakesASeparatorWithTheDigitBeforeIt) {
  EXPECT_EQ(Type(DebitStep::kPhone, "3105", 12), "310-5");
  EXPECT_NE(t_.Sent().find("310-5"), std::string::npos);
  EXPECT_EQ(Type(DebitStep::kPhone, "3105\b", 12), "310");
  EXPECT_EQ(Type(DebitStep::kPhone, "3105551\b", 12), "310-555-");
  EXPECT_EQ(Type(DebitStep::kPhone, "3105551\b\b", 12), "310-55");
  EXPECT_EQ(Type(DebitStep::kSsn, "1234\b", 11), "123");
  EXPECT_EQ(Type(DebitStep::kSsn, "123456\b", 11), "123-45-");
  EXPECT_EQ(Type(DebitStep::kSsn, "123456\b\b", 11), "123-4");
  EXPECT_EQ(Type(DebitStep::kBirthDate, "123\b", 8), "12");
  EXPECT_EQ(Type(DebitStep::kBirthDate, "1231\b\b", 8), "12");
  EXPECT_EQ(Type(DebitStep::kPhone, "\b", 12), "");
}

TEST_F(EditAnswerTest, TextStepsKeepCaseButTheSignatureIsRaised) {
  EXPECT_EQ(Type(DebitStep::kName, "Bob\x01 sm\bM", 22), "Bob sM");
  EXPECT_EQ(Type(DebitStep::kState, "cal", 2), "ca");
  EXPECT_EQ(Type(DebitStep::kAbaNumber, "12-3", 9), "123");
  EXPECT_EQ(Type(DebitStep::kAuthorization, "agree!", 5), "AGREE");
  EXPECT_EQ(t_.Sent(), "AGREE");
}

TEST_F(EditAnswerTest, ChoiceShowsOneWord) {
  EXPECT_EQ(Type(DebitStep::kAccountType, "cs", 1, std::string(1, kNoChoice)), "S");
  std::string sent = t_.Sent();
  EXPECT_NE(sent.find("Checking"), std::string::npos);
  EXPECT_NE(sent.find("Savings"), std::string::npos);
  EXPECT_EQ(Type(DebitStep::kAccountType, "x\b", 1, std::string(1, kNoChoice)),
            std::string(1, kNoChoice));
  EXPECT_EQ(Type(DebitStep::kAccountType, "C\b", 1, std::string(1, kNoChoice)),
            std::string(1, kNoChoice));
}

TEST_F(EditAnswerTest, MenuChoicesAreRaisedAndAtMostTwo) {
  EXPECT_EQ(Type(DebitStep::kEditMenu, "q", 2), "Q");
  EXPECT_EQ(Type(DebitStep::kEditMenu, "1x05", 2), "10");
  EXPECT_EQ(Type(DebitStep::kEditMenu, "a\b7", 2), "7");
}

}  // namespace
}  // namespace pyxpl
