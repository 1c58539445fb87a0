/*
 * Checks the answer rules, the stored forms and the failure limits against literal expectations.
 * RuleTableTest runs one comparison over many cases: OneField or a plain list supplies them, and
 * RuleCaseName and PrintTo make each one readable in the test output. The counter that a failure
 * belongs to is checked apart from the messages, in RuleCounterTest. AmountFormTest repeats the
 * pattern for amounts, and the remaining tests cover widths, limits and counting.
 */
#include "pyx/validation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pyx/check_config.h"

namespace pyx {
namespace {

// One answer and the exact message expected for it. The pointers are not owned, so cases are built
// from string literals.
struct RuleCase {
  CheckField field;
  const char* answer;
  const char* message;  // empty: the answer passes
};

// Shared by the rules of all fields: each INSTANTIATE_TEST_SUITE_P below adds a group of cases to
// the same test body.
class RuleTableTest : public testing::TestWithParam<RuleCase> {};

// The enum value is the index, so the names must stand in the order of CheckField; a field added
// there needs its name at the same place here.
const char* FieldName(CheckField field) {
  static constexpr const char* kFieldNames[] = {
      "BusinessName",  "AccountName1", "AccountName2",  "Address",     "City",
      "State",         "Zip",          "Phone",         "CheckNumber", "RoutingNumber",
      "AccountNumber", "Amount",       "LicenceNumber", "SsnNumber"};
  return kFieldNames[static_cast<size_t>(field)];
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RuleCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << FieldName(c.field) << " " << testing::PrintToString(c.answer) << ": "
      << (*c.message ? c.message : "passes");
}

// A case's name: the field and the answer typed (its letters and digits), as "Phone_2125551212".
std::string RuleCaseName(const testing::TestParamInfo<RuleCase>& info) {
  std::string name = FieldName(info.param.field);
  name += '_';
  for (const char* c = info.param.answer; *c != '\0'; ++c) {
    // Test names may hold only letters, digits and underscores, so "1 Elm St" ends up as
    // Address_1ElmSt. The cast matters because isalnum is undefined for negative char values. Two
    // answers of one group that differ only in dropped characters would get the same name, which
    // GoogleTest refuses.
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  // Nothing was added after the underscore, so the empty telephone answer is named Phone_Empty.
  if (name.back() == '_') name += "Empty";
  return name;
}

// The cases of one field: each answer with the message it gets.
std::vector<RuleCase> OneField(CheckField field,
                               const std::vector<std::pair<const char*, const char*>>& answers) {
  std::vector<RuleCase> cases;
  cases.reserve(answers.size());
  for (const auto& [answer, message] : answers) cases.push_back({field, answer, message});
  return cases;
}

// Compares text, not pointers, because message is a string_view. A passing case expects the empty
// message, which is what CheckRules returns when no rule fails.
TEST_P(RuleTableTest, GivesTheRuleMessage) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(CheckRules(c.field, c.answer).message, c.message) << "answer \"" << c.answer << "\"";
}

// The messages are written out again here rather than taken from kRules, so a change of wording
// there fails until it is repeated here.
constexpr const char* kPass = "";
constexpr const char* kBadPhone = "Input Error: Invalid Phone Number Entered!";
constexpr const char* kShortPhone = "Input Error: Phone Number MUST be 12 characters long!";
constexpr const char* kBadRoute = "Input Error: Routing Number Invalid!";
constexpr const char* kShortRoute = "Input Error: Routing Number MUST be 9 characters long!";
constexpr const char* kBadAccount = "Input Error: Invalid Account Number Entered!";
constexpr const char* kBadSsn = "Invalid Social Security Number";
constexpr const char* kShortSsn =
    "Input Error: Social Security Number MUST be nine characters long!";
constexpr const char* kLeadingZeros =
    "Input Error: Please enter the full check number, including leading zeros.";
constexpr const char* kBadCheck = "Input Error: Invalid Check Number Entered!";

// 555-1212 is refused while 555-1213 passes, so the exchange 555 alone is no reason. "2222222223"
// repeats its first nine digits and "2123333333" its last seven. "106" is short as well, but its
// leading 1 is caught first, so it gets the message for a bad number.
INSTANTIATE_TEST_SUITE_P(Telephone, RuleTableTest,
                         testing::ValuesIn(OneField(CheckField::kPhone, {{"2125551212", kBadPhone},
                                                                         {"2125551213", kPass},
                                                                         {"3105550000", kPass},
                                                                         {"1105551234", kBadPhone},
                                                                         {"0105551234", kBadPhone},
                                                                         {"9005551234", kBadPhone},
                                                                         {"9115551234", kBadPhone},
                                                                         {"9765551234", kBadPhone},
                                                                         {"4115551234", kBadPhone},
                                                                         {"6115551234", kBadPhone},
                                                                         {"2124111234", kBadPhone},
                                                                         {"2126111234", kBadPhone},
                                                                         {"2129111234", kBadPhone},
                                                                         {"2222222223", kBadPhone},
                                                                         {"2123333333", kBadPhone},
                                                                         {"212555", kShortPhone},
                                                                         {"", kShortPhone},
                                                                         {"106", kBadPhone}})),
                         RuleCaseName);

// "011000015" sums to 20 and passes; raising the last digit by one gives 21 and fails. "300000001"
// sums to 10 and has the highest first digit allowed. The eight-digit answer stops at the length
// rule, before its checksum is looked at.
INSTANTIATE_TEST_SUITE_P(Routing, RuleTableTest,
                         testing::ValuesIn(OneField(CheckField::kRoutingNumber,
                                                    {{"011000015", kPass},
                                                     {"011000016", kBadRoute},
                                                     {"500000000", kBadRoute},
                                                     // The checksum passes: only the first
                                                     // digit decides.
                                                     {"300000001", kPass},
                                                     {"400000008", kBadRoute},
                                                     {"000000000", kBadRoute},
                                                     {"001000019", kBadRoute},
                                                     {"01100001", kShortRoute}})),
                         RuleCaseName);

// Only the first five characters are tested for repetition: "11111678" is refused although it goes
// on differently, and "1111211111" passes because its fifth digit differs. An answer of four
// characters gets the same message.
INSTANTIATE_TEST_SUITE_P(Account, RuleTableTest,
                         testing::ValuesIn(OneField(CheckField::kAccountNumber,
                                                    {{"12345", kPass},
                                                     {"11111678", kBadAccount},
                                                     {"00000", kBadAccount},
                                                     {"1111211111", kPass},
                                                     {"1234", kBadAccount}})),
                         RuleCaseName);

// "12" is refused for its length before its value is looked at. "089" and "0089" both have the
// value 89, one below the lowest number accepted; leading zeros change the length but not the
// value.
INSTANTIATE_TEST_SUITE_P(CheckNumber, RuleTableTest,
                         testing::ValuesIn(OneField(CheckField::kCheckNumber,
                                                    {{"12", kLeadingZeros},
                                                     {"0089", kBadCheck},
                                                     {"089", kBadCheck},
                                                     {"0090", kPass},
                                                     {"090", kPass},
                                                     {"999999", kPass}})),
                         RuleCaseName);

// 626, 700 and 728 are the last areas accepted next to refused ranges. "123450000" fails only for
// its serial and "123006789" only for its group, so each part is shown to count on its own.
INSTANTIATE_TEST_SUITE_P(SocialSecurity, RuleTableTest,
                         testing::ValuesIn(OneField(CheckField::kSsnNumber,
                                                    {{"123456789", kPass},
                                                     {"666120000", kBadSsn},
                                                     {"666121234", kBadSsn},
                                                     {"626121234", kPass},
                                                     {"700121234", kPass},
                                                     {"728121234", kPass},
                                                     {"123450000", kBadSsn},
                                                     {"123006789", kBadSsn},
                                                     {"734123456", kBadSsn},
                                                     {"912345678", kBadSsn},
                                                     {"000123456", kBadSsn},
                                                     {"12345678", kShortSsn}})),
                         RuleCaseName);

// Length is the only rule, so letters are welcome: five characters pass and four do not.
INSTANTIATE_TEST_SUITE_P(
    Licence, RuleTableTest,
    testing::ValuesIn(OneField(CheckField::kLicenceNumber,
                               {{"D1234", kPass},
                                {"D123", "Input Error: Invalid Drivers License Number!"}})),
    RuleCaseName);

// "1 Elm St" has exactly the eight characters needed and "1 Elm S" one fewer. Lower-case "ca"
// passes because the rule upper-cases it first. City, account name and amount have no rows in
// kRules, so even an empty answer passes.
INSTANTIATE_TEST_SUITE_P(
    AddressLines, RuleTableTest,
    testing::Values(
        RuleCase{CheckField::kAddress, "1 Elm St", kPass},
        RuleCase{CheckField::kAddress, "1 Elm S",
                 "Input Error: Address MUST be longer than 7 characters!"},
        RuleCase{CheckField::kState, "ca", kPass}, RuleCase{CheckField::kState, "MA", kPass},
        RuleCase{CheckField::kState, "XX", "Input Error: Invalid State Code!"},
        RuleCase{CheckField::kZip, "9021", "Input Error: Zip Code MUST be five characters long!"},
        RuleCase{CheckField::kZip, "90210", kPass}, RuleCase{CheckField::kCity, "", kPass},
        RuleCase{CheckField::kAccountName1, "", kPass}, RuleCase{CheckField::kAmount, "", kPass}),
    RuleCaseName);

// The single character "1" breaks some rule of each field listed, mostly by length; the telephone
// fails for its leading 1 and the state because it is no code.
TEST(RuleCounterTest, EachFailureCountsOnItsOwnCounter) {
  EXPECT_EQ(CheckRules(CheckField::kZip, "1").counter, Counter::kZip);
  EXPECT_EQ(CheckRules(CheckField::kPhone, "1").counter, Counter::kPhone);
  EXPECT_EQ(CheckRules(CheckField::kCheckNumber, "1").counter, Counter::kCheck);
  EXPECT_EQ(CheckRules(CheckField::kRoutingNumber, "1").counter, Counter::kRouting);
  EXPECT_EQ(CheckRules(CheckField::kAccountNumber, "1").counter, Counter::kAccount);
  EXPECT_EQ(CheckRules(CheckField::kSsnNumber, "1").counter, Counter::kSsn);
  EXPECT_EQ(CheckRules(CheckField::kLicenceNumber, "1").counter, Counter::kLicence);
  EXPECT_EQ(CheckRules(CheckField::kAddress, "1").counter, Counter::kAddress);
  EXPECT_EQ(CheckRules(CheckField::kState, "1").counter, Counter::kState);
}

// An amount as typed and the text expected in the record.
struct AmountCase {
  const char* typed;
  const char* stored;
};

void PrintTo(const AmountCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.typed) << " stored as " << testing::PrintToString(c.stored);
}

// Adds nothing to the base class; it gives the amount cases a suite of their own, apart from the
// rule cases.
class AmountFormTest : public testing::TestWithParam<AmountCase> {};

// A case's name: the amount typed with "p" for each point, as "234p567"; "Empty" for none.
std::string AmountCaseName(const testing::TestParamInfo<AmountCase>& info) {
  std::string name;
  // A point is not allowed in a test name, so "1.2.3" becomes 1p2p3 and stays distinct from "123".
  for (const char* c = info.param.typed; *c != '\0'; ++c) name += *c == '.' ? 'p' : *c;
  return name.empty() ? "Empty" : name;
}

// Goes through StoredForm rather than FormatAmount, so the choice made by field is tested along
// with the format.
TEST_P(AmountFormTest, StoresTwoDecimalsCutToSeven) {
  EXPECT_EQ(StoredForm(CheckField::kAmount, GetParam().typed), GetParam().stored);
}

// "234.567" is rounded to two decimals. "12345" is first formatted as 12345.00, eight characters,
// and then loses the last one. An empty answer and "1.2.3", which is no number, are both stored as
// zero.
INSTANTIATE_TEST_SUITE_P(Amounts, AmountFormTest,
                         testing::Values(AmountCase{"25", "25.00"}, AmountCase{".5", "0.50"},
                                         AmountCase{"234.567", "234.57"},
                                         AmountCase{"12345", "12345.0"}, AmountCase{"0", "0.00"},
                                         AmountCase{"", "0.00"}, AmountCase{"1.2.3", "0.00"}),
                         AmountCaseName);

// The long answers exceed their widths by three and five characters, so the expected strings also
// pin the widths 27 and 40.
TEST(StoredFormTest, StateInCapitalsAndAnswersCutToWidth) {
  EXPECT_EQ(StoredForm(CheckField::kState, "ca"), "CA");
  EXPECT_EQ(StoredForm(CheckField::kAccountName1, std::string(30, 'x')), std::string(27, 'x'));
  EXPECT_EQ(StoredForm(CheckField::kAccountName2, std::string(45, 'y')), std::string(40, 'y'));
}

// The four settings get different values, so a limit taken from the wrong setting shows up.
TEST(FailureCountersTest, LimitsComeFromTheFourSettings) {
  CheckConfig config;
  config.reject_num = 2;
  config.reject_check = 0;
  config.reject_route = 1;
  config.reject_acct = 3;
  FailureCounters counters(config);
  for (Counter c : {Counter::kState, Counter::kLicence, Counter::kAddress, Counter::kPhone,
                    Counter::kZip, Counter::kSsn}) {
    EXPECT_EQ(counters.limit(c), 2);
  }
  EXPECT_EQ(counters.limit(Counter::kCheck), 0);
  EXPECT_EQ(counters.limit(Counter::kRouting), 1);
  EXPECT_EQ(counters.limit(Counter::kAccount), 3);
}

// Two failures reach the limit of 2 without passing it; only the third does.
TEST(FailureCountersTest, AboveTheLimitOnlyWhenTheLimitIsSet) {
  CheckConfig config;
  config.reject_num = 2;
  FailureCounters counters(config);
  counters.Count(Counter::kZip);
  counters.Count(Counter::kZip);
  EXPECT_FALSE(counters.AnyAboveLimit());
  counters.Count(Counter::kZip);
  EXPECT_TRUE(counters.AnyAboveLimit());

  // A second object starts with its own zero counts, so the three ZIP failures above do not carry
  // over, and a hundred failures under limit 0 still do not count as too many.
  FailureCounters unlimited(config);  // REJECTCHECK 0
  for (int i = 0; i < 100; ++i) unlimited.Count(Counter::kCheck);
  EXPECT_FALSE(unlimited.AnyAboveLimit());
}

}  // namespace
}  // namespace pyx
