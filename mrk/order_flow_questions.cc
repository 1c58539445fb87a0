// The customer questions of the order entry door.
#include <string>

#include "kit/display_file.h"
#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/text.h"
#include "mrk/hand_off.h"
#include "mrk/order_flow.h"

namespace mrk {

// One question: its display file, its built-in prompt, how long and how short its answer may be.
struct AccountQuestion {
  OrderState state;
  std::string_view display;
  std::string_view prompt;
  uint8_t max;
  size_t min;
  bool exact;  // the answer must be exactly min characters long
  std::string CustomerAccount::*field;
};

namespace {

constexpr size_t kStoredMax = 40;
constexpr uint8_t kForeignZipMax = 6;
constexpr std::string_view kEscapeEcho = "@0C@[ESC]";
constexpr std::string_view kAnswerLead = ": @0F@";
constexpr size_t kPhoneDashAfter[] = {3, 7};

constexpr AccountQuestion kQuestions[] = {
    {OrderState::kName, "GETNAME",
     "@0E@Please enter the name of the person authorizing transactions:", 40, 7, false,
     &CustomerAccount::name},
    {OrderState::kCountry, "GETCNTRY", "@0E@Please select a country: ", 1, 1, true,
     &CustomerAccount::country},
    {OrderState::kTaxResidency, "GETTAX", "@0E@Are you a resident of @0B@@SUB@@0E@? (Y/N)", 1, 1,
     true, nullptr},
    {OrderState::kAddress1, "GETADDR1", "@0E@Please enter the first line of shipping address: ", 40,
     10, false, &CustomerAccount::address1},
    {OrderState::kAddress2, "GETADDR2",
     "@0E@Please enter the second line of address: (Not City/State, may leave blank)", 40, 0, false,
     &CustomerAccount::address2},
    {OrderState::kCity, "GETCITY", "@0E@Please enter city: ", 40, 4, false, &CustomerAccount::city},
    {OrderState::kStateCode, "GETSTATE", "@0E@Please enter two-letter state abbreviation: ", 2, 1,
     false, &CustomerAccount::state},
    {OrderState::kZip, "GETZIP", "@0E@Please enter Zip Code or Postal Code: ", 5, 3, false,
     &CustomerAccount::zip},
    {OrderState::kPhone, "GETPHONE", "@0E@Please enter @0B@your@0E@ home voice phone number: ", 12,
     12, true, &CustomerAccount::phone},
};

constexpr std::string_view kIntroduction[] = {
    "",
    "@0B@Before you can place any orders, you need to answer a few questions to setup",
    "a customer account.  Please answer all questions as accurately as possible.",
    "",
    "@07@Note: You can backup to the previous question using [ESC] if you make any",
    "      mistakes.",
};

constexpr std::string_view kCountryChoices[] = {
    "@0E@[@0F@1@0E@] United States",
    "@0E@[@0F@2@0E@] Canada",
    "@0E@[@0F@3@0E@] Mexico",
};

const AccountQuestion& QuestionOf(OrderState state) {
  for (const AccountQuestion& question : kQuestions) {
    if (question.state == state) return question;
  }
  return kQuestions[0];
}

bool Accepted(const AccountQuestion& question, const std::string& answer) {
  if (question.state == OrderState::kCountry) {
    return answer == "1" || answer == "2" || answer == "3";
  }
  return question.exact ? answer.size() == question.min : answer.size() >= question.min;
}

bool IsDigit(uint8_t key) { return key >= '0' && key <= '9'; }
bool IsPrintable(uint8_t key) { return key >= 32 && key <= 126; }

}  // namespace

void OrderFlow::ShowQuestion(OrderState state) {
  if (state == OrderState::kCountry && !PaymentDoorAsksCountry(config_.mrk_program)) {
    account_.country = std::string(1, kUnitedStates);
    ShowState(OrderState::kTaxResidency);
    return;
  }
  if (state == OrderState::kTaxResidency && account_.country != std::string(1, kUnitedStates)) {
    ShowState(OrderState::kAddress1);
    return;
  }
  const AccountQuestion& question = QuestionOf(state);
  answer_.clear();
  max_answer_ = question.max;
  if (state == OrderState::kZip && account_.country != std::string(1, kUnitedStates)) {
    max_answer_ = kForeignZipMax;
  }
  if (DisplayFileExists(question.display)) {
    kit::ShowDisplayFile(door_, question.display);
    return;
  }
  if (state == OrderState::kName) ShowIntroduction();
  if (state == OrderState::kCountry) {
    Line();
    for (std::string_view choice : kCountryChoices) Line(choice);
  }
  Line();
  kit::SendText(door_, question.prompt, config_.mrk_tax_state);
  Put(kAnswerLead);
}

void OrderFlow::ShowIntroduction() {
  Put("@CLS@");
  Line("@0F@" + config_.mrk_title);
  for (std::string_view line : kIntroduction) Line(line);
}

OrderState OrderFlow::PreviousQuestion() const {
  if (state_ == OrderState::kAddress1 && account_.country != std::string(1, kUnitedStates)) {
    return OrderState::kCountry;
  }
  return static_cast<OrderState>(static_cast<int16_t>(state_) - 1);
}

void OrderFlow::StoreAnswer(OrderState state) {
  const AccountQuestion& question = QuestionOf(state);
  account_.*question.field = kit::Cut(answer_, kStoredMax);
}

// The typed customer questions: the name, the country and the address up to the phone number.
void OrderFlow::QuestionKey(uint8_t key) {
  const AccountQuestion& question = QuestionOf(state_);
  bool phone = state_ == OrderState::kPhone;
  if (key == kit::key::kBackspace) {
    if (answer_.empty()) return;
    bool after_dash = phone && (answer_.size() == 4 || answer_.size() == 8);
    int erase = after_dash ? 2 : 1;
    answer_.resize(answer_.size() - static_cast<size_t>(erase));
    kit::EraseBack(door_, erase);
    return;
  }
  if (key == kit::key::kEnter) {
    if (!Accepted(question, answer_)) {
      Put("@BELL@");
      return;
    }
    Line();
    StoreAnswer(state_);
    ShowState(phone ? OrderState::kMainMenu
                    : static_cast<OrderState>(static_cast<int16_t>(state_) + 1));
    return;
  }
  if (key == kit::key::kEscape) {
    if (state_ == OrderState::kName) return;
    Line(kEscapeEcho);
    ShowState(PreviousQuestion());
    return;
  }
  if (IsDigit(key)) {
    if (state_ == OrderState::kStateCode || answer_.size() >= max_answer_) return;
    if (phone) {
      for (size_t at : kPhoneDashAfter) {
        if (answer_.size() == at) {
          answer_ += '-';
          Put("-");
        }
      }
    }
  } else if (!IsPrintable(key) || phone || answer_.size() >= max_answer_) {
    return;
  }
  answer_ += static_cast<char>(key);
  Put(std::string(1, static_cast<char>(key)));
}

bool OrderFlow::YesNoKey(uint8_t key) {
  char c = static_cast<char>(key);
  if (c == 'Y' || c == 'y') {
    if (answer_ == "N") kit::EraseBack(door_, 2);
    if (answer_ != "Y") Put("Yes");
    answer_ = "Y";
    return true;
  }
  if (c == 'N' || c == 'n') {
    if (answer_ == "Y") kit::EraseBack(door_, 3);
    if (answer_ != "N") Put("No");
    answer_ = "N";
    return true;
  }
  return false;
}

void OrderFlow::TaxKey(uint8_t key) {
  if (YesNoKey(key)) return;
  if (key == kit::key::kEnter) {
    if (answer_.empty()) return;
    Line();
    account_.tax_resident = answer_ == "Y";
    ShowState(OrderState::kAddress1);
    return;
  }
  if (key == kit::key::kEscape) {
    Line(kEscapeEcho);
    ShowState(OrderState::kCountry);
  }
}

}  // namespace mrk
