// The customer questions of the order entry door.
#include <string>

#include "kit/display_file.h"
#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/text.h"
#include "mrk/hand_off.h"
#include "mrk/order_flow.h"
#include "platform/letter_case.h"

namespace mrk {

// One question: its display file, its built-in prompt, how long and how short its answer may be.
struct AccountQuestion {
  State state;
  std::string_view display;
  std::string_view prompt;
  // The longest answer the field takes. For the phone it counts the two dashes: ten digits make 12
  // characters.
  uint8_t max;
  size_t min;
  bool exact;  // the answer must be exactly min characters long
  // Where StoreAnswer puts the text. It is null for the tax question, whose answer is kept as the
  // flag tax_resident by OnTaxResidencyKey, so StoreAnswer must not be called for that state.
  std::string CustomerAccount::*field;
};

namespace {

constexpr size_t kStoredMax = 40;
// Replaces the table's limit of 5 for customers outside the United States: "H2X1Y45" is kept as
// "H2X1Y4".
constexpr uint8_t kForeignZipMax = 6;
constexpr std::string_view kEscapeEcho = "@0C@[ESC]";
constexpr std::string_view kAnswerLead = ": @0F@";

// QuestionOf finds rows by state, so the order of the rows does not steer the flow; the numbers of
// the states do. The first row is also what QuestionOf returns for a state without a question.
constexpr AccountQuestion kQuestions[] = {
    {State::kName, "GETNAME", "@0E@Please enter the name of the person authorizing transactions:",
     40, 7, false, &CustomerAccount::name},
    {State::kCountry, "GETCNTRY", "@0E@Please select a country: ", 1, 1, true,
     &CustomerAccount::country},
    {State::kTaxResidency, "GETTAX", "@0E@Are you a resident of @0B@@SUB@@0E@? (Y/N)", 1, 1, true,
     nullptr},
    {State::kAddress1, "GETADDR1", "@0E@Please enter the first line of shipping address: ", 40, 10,
     false, &CustomerAccount::address1},
    {State::kAddress2, "GETADDR2",
     "@0E@Please enter the second line of address: (Not City/State, may leave blank)", 40, 0, false,
     &CustomerAccount::address2},
    {State::kCity, "GETCITY", "@0E@Please enter city: ", 40, 4, false, &CustomerAccount::city},
    {State::kStateCode, "GETSTATE", "@0E@Please enter two-letter state abbreviation: ", 2, 1, false,
     &CustomerAccount::state},
    {State::kZip, "GETZIP", "@0E@Please enter Zip Code or Postal Code: ", 5, 3, false,
     &CustomerAccount::zip},
    {State::kPhone, "GETPHONE", "@0E@Please enter @0B@your@0E@ home voice phone number: ", 12, 12,
     true, &CustomerAccount::phone},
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

const AccountQuestion& QuestionOf(State state) {
  for (const AccountQuestion& question : kQuestions) {
    if (question.state == state) return question;
  }
  return kQuestions[0];
}

// The country is judged by its value, the others by length. "Jane Q" has 6 characters and fails
// the name's minimum of 7, while a phone number must have exactly 12.
bool Accepted(const AccountQuestion& question, const std::string& answer) {
  if (question.state == State::kCountry) {
    return answer == "1" || answer == "2" || answer == "3";
  }
  return question.exact ? answer.size() == question.min : answer.size() >= question.min;
}

// How a question takes its characters: the state question no digits, the telephone digits
// with its two dashes, the others every printable character, as typed.
kit::FieldKind KindOf(State state) {
  if (state == State::kStateCode) return kit::FieldKind::kNoDigitField;
  if (state == State::kPhone) return kit::FieldKind::kDashedPhoneField;
  return kit::FieldKind::kPrintableField;
}

}  // namespace

void OrderFlow::EnterQuestion() {
  State state = state_;
  // A payment door that does not ask for the country gets the United States filled in. This has to
  // happen before the tax question is entered, because that state is skipped for any other
  // country.
  if (state == State::kCountry && !PaymentDoorAsksCountry(config_.mrk_program)) {
    account_.country = std::string(1, kUnitedStates);
    Enter(State::kTaxResidency);
    return;
  }
  // Customers outside the United States go straight to the address. PreviousQuestion makes the
  // matching jump on the way back.
  if (state == State::kTaxResidency && account_.country != std::string(1, kUnitedStates)) {
    Enter(State::kAddress1);
    return;
  }
  const AccountQuestion& question = QuestionOf(state);
  uint8_t max = question.max;
  if (state == State::kZip && account_.country != std::string(1, kUnitedStates)) {
    max = kForeignZipMax;
  }
  // Every answer is judged on ENTER; ESC goes back to the previous question, except from the
  // first.
  kit::EscapeRule escape =
      state == State::kName ? kit::EscapeRule::kIgnore : kit::EscapeRule::kBack;
  // The field is started before anything is shown, so it is ready whether a display file or the
  // built-in prompt follows. Empty answers may be submitted because Accepted judges them, which
  // lets the second address line stay blank.
  kit::TakeField(door_, "", max, {}, KindOf(state), {.may_submit_empty = true, .escape = escape});
  // A display file takes the place of the whole built-in screen: the introduction, the country
  // choices and the prompt. Passing this flow lets ExpandDisplayLine fill in its markers.
  if (DisplayFileExists(question.display)) {
    kit::ShowDisplayFile(door_, question.display, this);
    return;
  }
  if (state == State::kName) ShowIntroduction();
  if (state == State::kCountry) {
    kit::SendLine(door_);
    for (std::string_view choice : kCountryChoices) kit::SendLine(door_, choice);
  }
  kit::SendLine(door_);
  // The tax state fills the "@SUB@" in the tax question; the other prompts have no such marker.
  kit::SendText(door_, question.prompt, config_.mrk_tax_state);
  kit::SendText(door_, kAnswerLead);
}

void OrderFlow::ShowIntroduction() {
  kit::SendText(door_, "@CLS@");
  kit::SendLine(door_, "@0F@" + config_.mrk_title);
  for (std::string_view line : kIntroduction) kit::SendLine(door_, line);
}

State OrderFlow::PreviousQuestion() const {
  // Stepping back by one from the first address line would land on the tax question, which sends a
  // foreign customer forward to the address again. ESC would then lead nowhere, so the country is
  // entered instead. A United States customer goes from 10 to 9, the tax question.
  if (state_ == State::kAddress1 && account_.country != std::string(1, kUnitedStates)) {
    return State::kCountry;
  }
  return static_cast<State>(static_cast<int16_t>(state_) - 1);
}

void OrderFlow::StoreAnswer(State state) {
  const AccountQuestion& question = QuestionOf(state);
  account_.*question.field = kit::Cut(answer(), kStoredMax);
}

// The typed customer questions: the name, the country and the address up to the phone number.
void OrderFlow::OnQuestionKey(uint8_t key) {
  switch (kit::EditKey(door_, key)) {
    case kit::EditResult::kSubmit:
      // A refused answer stays in the field, so the caller can add to it or correct it: after
      // "Jane Q" is refused, typing "P" and ENTER is enough.
      if (!Accepted(QuestionOf(state_), answer())) {
        kit::SendText(door_, "@BELL@");
        return;
      }
      kit::SendLine(door_);
      // The answer must be stored before Enter, which starts a new field and, for some states,
      // reads the country just given.
      StoreAnswer(state_);
      Enter(state_ == State::kPhone ? State::kMainMenu
                                    : static_cast<State>(static_cast<int16_t>(state_) + 1));
      return;
    case kit::EditResult::kBack:
      // Going back drops what was typed for this question; the account keeps its earlier value.
      kit::SendLine(door_, kEscapeEcho);
      Enter(PreviousQuestion());
      return;
    case kit::EditResult::kNone:
      return;
  }
}

// Returns true when the key was Y or N in either case, even if it changed nothing, so that callers
// stop there. For other keys it returns false and the caller handles ENTER and ESC itself.
bool OrderFlow::YesNoKey(uint8_t key) {
  char c = static_cast<char>(key);
  bool yes = c == 'Y' || c == 'y';
  if (!yes && c != 'N' && c != 'n') return false;
  std::string_view chosen = yes ? "Y" : "N";
  // Pressing the same letter again leaves the word on the screen as it is.
  if (answer() == chosen) return true;
  // Erases the word shown before, which is the opposite of the new one: 2 characters of "No" when
  // changing to yes, 3 of "Yes" when changing to no.
  if (!answer().empty()) kit::EraseBack(door_, yes ? 2 : 3);
  kit::SendText(door_, yes ? "Yes" : "No");
  // The answer is the letter; the word is only shown.
  kit::TakeField(door_, chosen, 1);
  return true;
}

void OrderFlow::OnTaxResidencyKey(uint8_t key) {
  if (YesNoKey(key)) return;
  if (key == kit::key::kEnter) {
    // ENTER does nothing until Y or N has been chosen, so there is no default answer.
    if (answer().empty()) return;
    kit::SendLine(door_);
    account_.tax_resident = answer() == "Y";
    Enter(State::kAddress1);
    return;
  }
  if (key == kit::key::kEscape) {
    kit::SendLine(door_, kEscapeEcho);
    Enter(State::kCountry);
  }
}

}  // namespace mrk
