/*
 * Leads a caller through a check payment as a state machine. Enter sets the state and runs its
 * entry method from kStates, HandleKey passes a key to the state's key method, and these move on
 * by calling Enter again. The eleven questions share one pair of methods driven by kQuestions, and
 * their answers gather in check_. previous_ and next_ carry the way back and onward between states
 * that several paths share. ResetTransaction replaces check_ as a whole, so it has to run before
 * EnterStart sets the payee. The check is stored only after identification and a confirmed review.
 */
#include "pyx/check_flow.h"

#include <array>
#include <cstdio>
#include <optional>

#include "kit/display_file.h"
#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/text.h"
#include "kit/transaction_store.h"
#include "platform/cp437_text.h"
#include "pyx/check_picture.h"
#include "pyx/pyx_prompts.h"

namespace pyx {

namespace {

using kit::FieldKind;
using kit::LineEnd;

// Whether ESC on an empty answer may leave a question reached from the edit menu.
enum class EditGoBack { kAllowed, kRefused, kPersonalOnly };

constexpr std::string_view kPlainColors = "@0F@";
constexpr std::string_view kAnswerColors = "@3F@";
constexpr std::string_view kClearScreen = "@CLS@";
// Held as UTF-8 because of the "■"; EnterFarewell converts it to code page 437 before sending it.
constexpr std::string_view kFarewellLine = "@0B@■ Chexmere(tm) v1.08";
constexpr std::string_view kTransactionCompleted = "*** Transaction Completed ***";
// Compared with ALLCAPS as stored, which is in capitals, so "ALLCAPS=y" counts as well.
constexpr std::string_view kYesSetting = "Y";

// The welcome screen after "@CLS@", each line with a line end.
constexpr std::array<std::string_view, 8> kWelcomeLines = {
    "@0E@Welcome to @0F@Chexmere(tm)@0E@",
    "",
    "",
    "",
    "@0E@Warning: @0F@All checks will be verified online.",
    "",
    "@0C@         Check fraud is a *FELONY* punishable by law.",
    "",
};

// The completion texts, each with a line end but the last.
constexpr std::array<std::string_view, 6> kCompletionLines = {
    "@0F@Your transaction is now complete.  You DO NOT need to mail your check, all",
    "items are processed electronically and will appear in your next month's bank",
    "statement.",
    "",
    "@0B@Thank You for using @0F@Chexmere(tm)@0B@...",
    "",
};
constexpr std::string_view kCompletionLast = "@0E@Press @0F@[ENTER] @0E@to continue...";

// Display files.
constexpr std::string_view kAccountWarningFile = "ACCTWARN";
constexpr std::string_view kBusinessEditMenuFile = "EDITMENB";
constexpr std::string_view kPersonalEditMenuFile = "EDITMENP";
constexpr std::string_view kNeedInfoFile = "NEEDINFO";
constexpr std::string_view kLicenceFile = "ENTERDL";
constexpr std::string_view kSsnFile = "ENTERSS";

// The edit menu: the key chosen and the question it edits.
struct EditMenuItem {
  char key;
  State state;
};
// Some keys open a chain of questions: '4' runs city, state code and ZIP, and '7' runs routing
// number and account number, as the edit_next members of kQuestions lead on. The menu's options
// are built from this table too, so a new row appears in both places.
constexpr std::array<EditMenuItem, 9> kEditMenu = {{
    {'1', State::kEditName1},
    {'2', State::kEditName2},
    {'3', State::kEditAddress},
    {'4', State::kEditCity},
    {'5', State::kEditPhone},
    {'6', State::kEditCheckNumber},
    {'7', State::kEditRoutingNumber},
    {'8', State::kEditAmount},
    {'D', State::kIdentification},
}};
constexpr char kPersonalKey = 'P';
constexpr char kBusinessKey = 'B';
constexpr char kLicenceKey = 'D';
constexpr char kSsnKey = 'S';
constexpr char kQuitKey = 'A';

constexpr uint8_t kLicenceWidth = 28;
constexpr uint8_t kSsnWidth = 9;
// Added to the width that RedrawAnswer blanks, since a phone number is stored as digits but shown
// with its dashes.
constexpr uint8_t kPhoneDashes = 2;

}  // namespace

// One question of the check: its states, display files, answer, field kind, place on the
// picture, and where ESC and ENTER lead on the first pass and from the edit menu.
struct CheckQuestion {
  // A question has two states, so that the state alone tells whether the first_ or the edit_
  // destinations apply.
  State first_pass;
  State edit;
  std::string_view business_file;
  std::string_view personal_file;
  // The answer may depend on the account type: the first question fills the business name on a
  // business check and the first account name on a personal one.
  CheckField business_answer;
  CheckField personal_answer;
  FieldKind kind;
  kit::ScreenPosition position;
  State first_back;
  State first_next;
  State edit_back;
  State edit_next;
  // Looked at only in the edit state; on the first pass ESC may go back from each question.
  EditGoBack edit_go_back;
};

namespace {

using S = State;
using F = CheckField;
using G = EditGoBack;

// The eleven questions in the order of the first pass.
constexpr std::array<CheckQuestion, 11> kQuestions = {{
    {S::kName1, S::kEditName1, "EDIT1B", "EDIT1P", F::kBusinessName, F::kAccountName1,
     FieldKind::kTextField, kName1Pos, S::kQuit, S::kName2, S::kEditMenu, S::kEditMenu,
     G::kRefused},
    {S::kName2, S::kEditName2, "EDIT2B", "EDIT2P", F::kAccountName1, F::kAccountName2,
     FieldKind::kTextField, kName2Pos, S::kName1, S::kAddress, S::kEditMenu, S::kEditMenu,
     G::kPersonalOnly},
    {S::kAddress, S::kEditAddress, "EDIT3", "EDIT3", F::kAddress, F::kAddress,
     FieldKind::kTextField, kAddressPos, S::kName2, S::kCity, S::kEditMenu, S::kEditMenu,
     G::kRefused},
    {S::kCity, S::kEditCity, "EDIT4", "EDIT4", F::kCity, F::kCity, FieldKind::kCityField, kCityPos,
     S::kAddress, S::kStateCode, S::kEditMenu, S::kEditStateCode, G::kAllowed},
    {S::kStateCode, S::kEditStateCode, "EDIT5", "EDIT5", F::kState, F::kState,
     FieldKind::kStateField, kStatePos, S::kCity, S::kZip, S::kEditCity, S::kEditZip, G::kAllowed},
    {S::kZip, S::kEditZip, "EDIT6", "EDIT6", F::kZip, F::kZip, FieldKind::kDigitField, kZipPos,
     S::kStateCode, S::kPhone, S::kEditStateCode, S::kEditMenu, G::kAllowed},
    {S::kPhone, S::kEditPhone, "EDIT7", "EDIT7", F::kPhone, F::kPhone, FieldKind::kPhoneField,
     kPhonePos, S::kZip, S::kCheckNumber, S::kEditMenu, S::kEditMenu, G::kRefused},
    {S::kCheckNumber, S::kEditCheckNumber, "EDIT8", "EDIT8", F::kCheckNumber, F::kCheckNumber,
     FieldKind::kDigitField, kCheckNumberPos, S::kPhone, S::kRoutingNumber, S::kEditMenu,
     S::kEditMenu, G::kRefused},
    {S::kRoutingNumber, S::kEditRoutingNumber, "EDIT9", "EDIT9", F::kRoutingNumber,
     F::kRoutingNumber, FieldKind::kDigitField, kRoutingNumberPos, S::kCheckNumber,
     S::kAccountNumber, S::kEditMenu, S::kEditAccountNumber, G::kRefused},
    {S::kAccountNumber, S::kEditAccountNumber, "EDIT10", "EDIT10", F::kAccountNumber,
     F::kAccountNumber, FieldKind::kDigitField, kAccountNumberPos, S::kRoutingNumber,
     S::kAccountCheck, S::kEditRoutingNumber, S::kAccountCheck, G::kAllowed},
    {S::kAmount, S::kEditAmount, "EDIT11", "EDIT11", F::kAmount, F::kAmount,
     FieldKind::kAmountField, kAmountPos, S::kAccountNumber, S::kEditMenu, S::kEditMenu,
     S::kEditMenu, G::kAllowed},
}};

// The question a state asks, and whether it is the edit-menu state of it.
const CheckQuestion* QuestionOf(State state, bool* edit) {
  // A state stands in one row at most, so the first match is the right one. For a state that is no
  // question the result is null and *edit keeps its old value.
  for (const CheckQuestion& q : kQuestions) {
    if (q.first_pass == state || q.edit == state) {
      *edit = q.edit == state;
      return &q;
    }
  }
  return nullptr;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

}  // namespace

CheckFlow::CheckFlow(kit::Door& door, const CheckConfig& config, StoreFunction store)
    : door_(door), config_(config), store_(std::move(store)) {}

// Begins a new check with fresh failure counters and fills in what is known already: the
// hand-off's answers, the caller's name and the date. The caller can still change the prefilled
// answers, as the questions open with them.
void CheckFlow::ResetTransaction() {
  const kit::PaymentHandOff& hand_off = config_.hand_off;
  check_ = CheckTransaction();
  counters_ = FailureCounters(config_);
  std::string name = hand_off.temp_name.empty() ? door_.session.user_name : hand_off.temp_name;
  if (door_.config.all_caps == kYesSetting) name = kit::UpperCase(name);
  // Prefilled text has not passed through the input field, so the field's width is applied here.
  check_.account_name1 = kit::Cut(name, FieldWidth(CheckField::kAccountName1));
  auto prefill = [](std::string& answer, const std::string& setting, CheckField field) {
    // An empty setting leaves the answer empty, as the new CheckTransaction made it.
    if (!setting.empty()) answer = kit::Cut(setting, FieldWidth(field));
  };
  prefill(check_.address, hand_off.temp_addr1, CheckField::kAddress);
  prefill(check_.city, hand_off.temp_city, CheckField::kCity);
  prefill(check_.state, hand_off.temp_state, CheckField::kState);
  prefill(check_.zip, hand_off.temp_zip, CheckField::kZip);
  if (!hand_off.temp_phone.empty()) {
    std::string digits;
    for (char c : hand_off.temp_phone) {
      // Dashes go before the cut, so they use up none of the width: "310-555-1234" becomes
      // "3105551234".
      if (c != '-') digits += c;
    }
    check_.phone = kit::Cut(digits, FieldWidth(CheckField::kPhone));
  }
  // Taken from the session's user even when the hand-off supplies another account name, so the two
  // names on a check can differ.
  check_.authorized_by = kit::Cut(kit::UpperCase(door_.session.user_name), kAuthorizedByWidth);
  check_.check_date = CheckDateText(door_.host.clock->Now());
}

// --- Validation.

bool CheckFlow::ValidateAnswer(bool silent) {
  // Judges the edit buffer by the rules of field_, which the entry method must have set. A failure
  // is counted in both modes. With silent false a refused answer leaves check_ untouched and
  // returns false; with silent true the answer is stored and redrawn whatever the verdict, which
  // is how ESC keeps the text typed so far.
  const std::string& buffer = door_.state.edit_buffer;
  error_message_.clear();
  RuleVerdict verdict = CheckRules(field_, buffer);
  if (verdict.failed()) {
    error_message_ = verdict.message;
    counters_.Count(verdict.counter);
  }
  if (!error_message_.empty() && !silent) {
    // The counters already include this failure. Above a limit the general message replaces the
    // rule's own, and EnterError later asks gave_up() whether to offer ENTER.
    if (counters_.AnyAboveLimit()) {
      error_message_ = kTooManyInvalid;
      door_.GiveUp();
    }
    return false;
  }
  std::string stored = StoredForm(field_, buffer);
  RedrawAnswer(stored);
  // What is stored is the same text that RedrawAnswer has just been given, so screen and record
  // agree.
  AnswerOf(check_, field_) = stored;
  return true;
}

// Replaces the typed text by its stored form. On the picture, the field is blanked in the answer
// colors first, so that a shorter stored form leaves no typed characters behind, and the question
// rows are cleared for what comes next.
void CheckFlow::RedrawAnswer(const std::string& answer) {
  const kit::SessionState& s = door_.state;
  bool identity = field_ == CheckField::kLicenceNumber || field_ == CheckField::kSsnNumber;
  // Identity numbers are asked with picture_mode_ off, yet an ANSI caller has a field to redraw,
  // so this case goes by ansi_caller instead. The blanks are sent in plain colors, which removes
  // the highlighted box.
  if (identity) {
    if (door_.session.ansi_caller) {
      kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
      kit::SendText(door_, std::string(kPlainColors) + Blanks(s.edit_max));
      kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
      kit::SendText(door_, answer);
    }
  } else if (picture_mode_) {
    bool phone = field_ == CheckField::kPhone;
    kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
    kit::SendText(door_,
                  std::string(kAnswerColors) + Blanks(s.edit_max + (phone ? kPhoneDashes : 0)));
    // Sending the blanks moved the cursor to the end of the field, so it has to return before the
    // answer is written.
    kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
    kit::SendText(door_, phone ? kit::PhoneShown(answer) : answer);
    ClearPictureRows(kQuestionRow, kAnswerRowsEnd);
  }
  // Without the picture the screen scrolls, and the next question needs its distance from this
  // answer. Identity numbers come through here too.
  if (!picture_mode_) EmptyLines(2);
}

// --- The table of states.

constexpr CheckFlow::Row CheckFlow::kStates[] = {
    {State::kNone, nullptr, nullptr},
    {State::kWaitForEnter, nullptr, &CheckFlow::OnWaitForEnterKey},
    {State::kStart, &CheckFlow::EnterStart, nullptr},
    {State::kWelcome, &CheckFlow::EnterWelcome, nullptr},
    {State::kShowCheck, &CheckFlow::EnterShowCheck, nullptr},
    {State::kGoOn, &CheckFlow::EnterGoOn, &CheckFlow::OnGoOnKey},
    {State::kDeclined, &CheckFlow::EnterDeclined, nullptr},
    {State::kAccountType, &CheckFlow::EnterAccountType, &CheckFlow::OnAccountTypeKey},
    {State::kAccountCheck, &CheckFlow::EnterAccountCheck, &CheckFlow::OnAccountCheckKey},
    {State::kReview, &CheckFlow::EnterReview, &CheckFlow::OnReviewKey},
    {State::kFixedAmount, nullptr, &CheckFlow::OnFixedAmountKey},
    {State::kName1, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kName2, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kAddress, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kCity, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kStateCode, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kZip, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kPhone, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kCheckNumber, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kRoutingNumber, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kAccountNumber, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kAmount, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditMenu, &CheckFlow::EnterEditMenu, &CheckFlow::OnEditMenuKey},
    {State::kEditName1, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditName2, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditAddress, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditCity, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditStateCode, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditZip, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditPhone, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditCheckNumber, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditRoutingNumber, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditAccountNumber, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kEditAmount, &CheckFlow::EnterQuestion, &CheckFlow::OnQuestionKey},
    {State::kQuit, &CheckFlow::EnterQuit, &CheckFlow::OnQuitKey},
    {State::kError, &CheckFlow::EnterError, &CheckFlow::OnErrorKey},
    {State::kFarewell, &CheckFlow::EnterFarewell, nullptr},
    {State::kQuitAtIdentification, nullptr, &CheckFlow::OnQuitAtIdentificationKey},
    {State::kComplete, &CheckFlow::EnterComplete, nullptr},
    {State::kIdentification, &CheckFlow::EnterIdentification, &CheckFlow::OnIdentificationKey},
    {State::kLicence, &CheckFlow::EnterIdentityNumber, &CheckFlow::OnIdentityNumberKey},
    {State::kSsn, &CheckFlow::EnterIdentityNumber, &CheckFlow::OnIdentityNumberKey},
};

// state_ is set before the entry method runs, because EnterQuestion, EnterFixedAmount and
// EnterIdentityNumber read it. An entry method may call Enter itself: kStart goes through kWelcome
// to kGoOn within one call, so the state on return can be a later one than asked for.
void CheckFlow::Enter(State state) {
  // Checks the table against the states up to kSsn while compiling; a state declared after kSsn
  // needs this bound moved.
  static_assert(kit::CoversStates(kStates, State::kSsn));
  state_ = state;
  if (auto enter = kit::RowOf(kStates, state).enter) (this->*enter)();
}

// Keys that arrive in a state without a key method are dropped, as after the farewell.
void CheckFlow::HandleKey(uint8_t key) {
  if (auto on_key = kit::RowOf(kStates, state_).on_key) (this->*on_key)(key);
}

// --- The way in.

void CheckFlow::EnterStart() {
  check_.payee = kit::Cut(config_.pay_to, kPayeeWidth);
  // Only the amount is emptied; prefilled names, address and phone stay. A fixed amount is put in
  // later, when the amount question is reached.
  check_.amount.clear();
  // No check is drawn yet, and this flag keeps ClearPictureRows from touching the screen until
  // EnterShowCheck.
  picture_mode_ = false;
  Enter(State::kWelcome);
}

void CheckFlow::EnterWelcome() {
  kit::SendText(door_, kClearScreen);
  for (std::string_view line : kWelcomeLines) kit::SendLine(door_, line);
  check_.account_type = CheckTransaction::kPersonalCheck;
  Enter(State::kGoOn);
}

void CheckFlow::EnterGoOn() {
  // A yes/no question needs no options of its own, so the list is emptied.
  StartChoice({});
  kit::SendText(door_, door_.PromptText(prompt::kGoOn));
  next_ = State::kAccountType;
  previous_ = State::kDeclined;
}

void CheckFlow::OnGoOnKey(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  // No value means that the answer is not finished; the state stays and the next key comes here
  // again. The other choice and yes/no states work the same way.
  if (!yes) return;
  EmptyLines(2);
  Enter(*yes ? State::kAccountType : State::kDeclined);
}

void CheckFlow::EnterDeclined() {
  kit::SendLine(door_, door_.PromptText(prompt::kDeclined));
  kit::SendLine(door_);
  Enter(State::kFarewell);
}

void CheckFlow::EnterAccountType() {
  kit::SendText(door_, door_.PromptText(prompt::kAccountType));
  check_.account_type.clear();
  StartChoice({{kPersonalKey, door_.PromptText(prompt::kPersonalWord)},
               {kBusinessKey, door_.PromptText(prompt::kBusinessWord)}});
}

void CheckFlow::OnAccountTypeKey(uint8_t key) {
  std::optional<char> chosen = kit::AskChoice(door_, choices_, key);
  if (!chosen) return;
  // Only the two keys offered by EnterAccountType can be chosen, so whatever is not business is
  // personal.
  check_.account_type =
      *chosen == kBusinessKey ? CheckTransaction::kBusinessCheck : CheckTransaction::kPersonalCheck;
  EmptyLines(2);
  Enter(State::kShowCheck);
}

// Decides how the questions are shown: an ANSI caller answers in the fields of a drawn check,
// others on a scrolling screen. The account type has to be known by now, as it selects the first
// question's file and answer. picture_mode_ is set only after the drawing, so no row is cleared on
// a picture that is not there.
void CheckFlow::EnterShowCheck() {
  if (door_.session.ansi_caller) {
    DrawCheckPicture(door_, check_);
    FillCheckPicture(door_, check_);
    picture_mode_ = true;
  } else {
    kit::SendText(door_, kClearScreen);
    picture_mode_ = false;
  }
  Enter(State::kName1);
}

// --- The questions.

CheckField CheckFlow::FieldOf(const Question& question) const {
  // On a business check the second question asks for the first account name, so the name prefilled
  // by ResetTransaction turns up there and not in the first question.
  return check_.IsBusiness() ? question.business_answer : question.personal_answer;
}

bool CheckFlow::MayLeaveBackwards(const Question& question, bool edit) const {
  if (!edit) return true;
  switch (question.edit_go_back) {
    case EditGoBack::kAllowed:
      return true;
    case EditGoBack::kRefused:
      return false;
    // The second name may be submitted empty only on the first pass of a personal check. From the
    // edit menu ESC is the way to leave it empty.
    case EditGoBack::kPersonalOnly:
      return !check_.IsBusiness();
  }
  return false;
}

// Opens the question of the current state: its display file, its destinations and an input field
// holding the present answer. An answer given earlier or prefilled therefore needs only ENTER.
void CheckFlow::EnterQuestion() {
  bool edit = false;
  // The pointer can be used unchecked: kStates gives this method to just the 22 states that
  // kQuestions lists, eleven for the first pass and eleven for the edit menu.
  const Question& question = *QuestionOf(state_, &edit);
  // first_pass names the question and not the current state, so a fixed amount also replaces the
  // field when '8' is chosen in the edit menu.
  if (question.first_pass == State::kAmount && !config_.hand_off.force_amount.empty()) {
    EnterFixedAmount();
    return;
  }
  ClearPictureRows(kQuestionRow, kQuestionRow);
  kit::ShowDisplayFile(door_,
                       check_.IsBusiness() ? question.business_file : question.personal_file);
  field_ = FieldOf(question);
  // For kEditCity this gives the edit menu as the way back and kEditStateCode as the way on; for
  // kCity it gives kAddress and kStateCode.
  previous_ = edit ? question.edit_back : question.first_back;
  next_ = edit ? question.edit_next : question.first_next;
  kit::FieldOptions options;
  options.may_submit_empty = !edit && question.first_pass == State::kName2 && !check_.IsBusiness();
  options.escape = MayLeaveBackwards(question, edit) ? kit::EscapeRule::kClearOrBack
                                                     : kit::EscapeRule::kClearOrAlert;
  door_.UsePictureMode(picture_mode_);
  kit::StartField(door_, AnswerOf(check_, field_), static_cast<uint8_t>(FieldWidth(field_)),
                  question.position, question.kind, options);
}

void CheckFlow::OnQuestionKey(uint8_t key) {
  switch (kit::EditKey(door_, key)) {
    case kit::EditResult::kSubmit:
      return SubmitAnswer();
    case kit::EditResult::kBack:
      return LeaveBackwards();
    case kit::EditResult::kNone:
      return;
  }
}

// Takes ENTER for questions and identity numbers alike. A good answer leads to next_; a refused
// one sets next_ to the present state, so that the error screen returns to the same question.
void CheckFlow::SubmitAnswer() {
  if (ValidateAnswer(false)) {
    // Keeps the state just answered. EnterAccountCheck reads it to tell the first pass from an
    // edit.
    previous_ = state_;
    Enter(next_);
  } else {
    next_ = state_;
    Enter(State::kError);
  }
}

void CheckFlow::LeaveBackwards() {
  // The verdict is ignored, as an unfinished answer must not stop the caller from going back.
  ValidateAnswer(true);
  ClearPictureRows(kQuestionRow, kAnswerRowsEnd);
  // Copied before previous_ is overwritten. The new value is what the quit question needs: ESC at
  // kName1 leads to kQuit with previous_ at kName1, so "no" returns there.
  State back = previous_;
  previous_ = state_;
  Enter(back);
}

// Stands in for the amount question when the configuration fixes the amount: the caller sees it
// and can only go on or back.
void CheckFlow::EnterFixedAmount() {
  // Saved while state_ still names the amount state, since the Enter below replaces it and ESC
  // must know which way the caller came.
  fixed_amount_from_ = state_;
  ClearPictureRows(kQuestionRow, kQuestionRow);
  field_ = CheckField::kAmount;
  door_.UsePictureMode(picture_mode_);
  // Puts the fixed amount where a typed answer would be, so that ValidateAnswer stores and draws
  // it by the usual path.
  kit::TakeField(door_, FormatAmount(config_.hand_off.force_amount),
                 static_cast<uint8_t>(FieldWidth(CheckField::kAmount)), kAmountPos,
                 FieldKind::kAmountField);
  ValidateAnswer(true);
  if (!config_.hand_off.force_disp.empty())
    kit::ShowDisplayFile(door_, config_.hand_off.force_disp);
  kit::SendText(door_, door_.PromptText(prompt::kFixedAmount));
  // This state has no entry method, as everything has been shown above; the call only directs the
  // next keys to OnFixedAmountKey.
  Enter(State::kFixedAmount);
}

void CheckFlow::OnFixedAmountKey(uint8_t key) {
  if (key == kit::key::kEnter) {
    Enter(State::kEditMenu);
  } else if (key == kit::key::kEscape) {
    // On the first pass ESC returns to the account number; from the edit menu it returns to the
    // menu. Keys other than ENTER and ESC do nothing.
    Enter(fixed_amount_from_ == State::kAmount ? State::kAccountNumber : State::kEditMenu);
  }
}

// Warns when the account number contains the check number, as 5551001 contains 1001, which
// suggests that both were copied from the check as one.
void CheckFlow::EnterAccountCheck() {
  // previous_ is the question just submitted: kAccountNumber leads on to the amount,
  // kEditAccountNumber back to the menu. This has to be settled before the test below, as both
  // outcomes use next_.
  next_ = previous_ == State::kAccountNumber ? State::kAmount : State::kEditMenu;
  const std::string& check_number = check_.check_number;
  // An empty check number would be found in every account number, so it is ruled out first.
  bool inside =
      !check_number.empty() && check_.account_number.find(check_number) != std::string::npos;
  if (!inside) {
    Enter(next_);
    return;
  }
  kit::ShowDisplayFile(door_, kAccountWarningFile);
  kit::SendText(door_, door_.PromptText(prompt::kPressEnter));
}

void CheckFlow::OnAccountCheckKey(uint8_t key) {
  if (key != kit::key::kEnter) return;
  ClearAfterMenu();
  // The warning blocks nothing: the account number stays as entered, and the caller can change it
  // from the edit menu.
  Enter(next_);
}

// --- The edit menu.

void CheckFlow::EnterEditMenu() {
  // The answers are shown again from check_, so the caller chooses by what is really stored,
  // including changes just made.
  if (picture_mode_) {
    ClearPictureRows(kQuestionRow, kPromptRowsEnd);
    FillCheckPicture(door_, check_);
  } else {
    ShowTransactionData(door_, check_);
  }
  kit::ShowDisplayFile(door_, check_.IsBusiness() ? kBusinessEditMenuFile : kPersonalEditMenuFile);
  kit::SendText(door_, door_.PromptText(prompt::kEditMenu));
  std::vector<kit::ChoiceOption> options;
  for (const EditMenuItem& item : kEditMenu) {
    // The digits echo as themselves; only the identification entry has a word of its own.
    std::string word = item.key == kLicenceKey ? door_.PromptText(prompt::kEditIdentityWord)
                                               : std::string(1, item.key);
    options.push_back({item.key, word});
  }
  StartChoice(std::move(options));
}

void CheckFlow::OnEditMenuKey(uint8_t key) {
  std::optional<char> chosen = kit::AskChoice(door_, choices_, key);
  if (!chosen) return;
  // Clears the menu before the chosen question is entered, because the question draws in the same
  // rows.
  ClearAfterMenu();
  for (const EditMenuItem& item : kEditMenu) {
    // choices_ was built from this same table, so the chosen key has its row here.
    if (item.key == *chosen) return Enter(item.state);
  }
}

// --- Quitting and errors.

void CheckFlow::EnterQuit() {
  ClearPictureRows(kQuestionRow, kQuestionRow);
  kit::SendText(door_, " ");
  kit::SendText(door_, door_.PromptText(prompt::kQuit));
  next_ = State::kFarewell;
  StartChoice({});
}

void CheckFlow::OnQuitKey(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  // "No" reopens the question in which ESC was pressed, which LeaveBackwards left in previous_.
  Enter(*yes ? State::kFarewell : previous_);
}

// Shows error_message_ as ValidateAnswer left it, on its own row of the picture or two lines
// further down.
void CheckFlow::EnterError() {
  if (picture_mode_) {
    ClearPictureRows(kErrorRow, kErrorRow);
  } else {
    EmptyLines(2);
  }
  kit::SendText(door_, door_.PromptText(prompt::kErrorLine), error_message_, LineEnd::kNewLine);
  kit::SendLine(door_);
  // Once the door has given up, there is no question to return to, so ENTER is not offered.
  if (!door_.gave_up()) kit::SendText(door_, door_.PromptText(prompt::kPressEnter));
}

void CheckFlow::OnErrorKey(uint8_t key) {
  if (key != kit::key::kEnter) return;
  if (picture_mode_) {
    ClearPictureRows(kErrorRow, kPromptRowsEnd);
  } else {
    EmptyLines(2);
  }
  // SubmitAnswer made next_ the refused question. It opens with the answer stored last and not
  // with the refused text, which never reached check_.
  Enter(next_);
}

// --- Identification.

void CheckFlow::EnterIdentification() {
  kit::SendText(door_, kClearScreen);
  // The cleared screen has taken the picture with it. Left on, this flag would make later output
  // clear rows and place answers for a check that is no longer shown.
  picture_mode_ = false;
  kit::ShowDisplayFile(door_, kNeedInfoFile);
  kit::SendText(door_, door_.PromptText(prompt::kIdentification));
  // Both numbers are emptied, also when the caller comes back from the edit menu, so that at most
  // one is set at the end; EnterReview picks the line to show by this.
  check_.licence_number.clear();
  check_.ssn_number.clear();
  StartChoice({{kLicenceKey, door_.PromptText(prompt::kLicenceWord)},
               {kSsnKey, door_.PromptText(prompt::kSsnWord)},
               {kQuitKey, door_.PromptText(prompt::kQuitWord)}});
}

void CheckFlow::OnIdentificationKey(uint8_t key) {
  std::optional<char> chosen = kit::AskChoice(door_, choices_, key);
  if (!chosen) return;
  EmptyLines(2);
  switch (*chosen) {
    case kLicenceKey:
      return Enter(State::kLicence);
    case kSsnKey:
      return Enter(State::kSsn);
    default:
      // The quit question is asked here because kQuitAtIdentification has no entry method; its
      // prompt and choice must be ready before the state changes.
      kit::SendText(door_, door_.PromptText(prompt::kQuit));
      next_ = State::kFarewell;
      previous_ = State::kIdentification;
      StartChoice({});
      Enter(State::kQuitAtIdentification);
  }
}

void CheckFlow::OnQuitAtIdentificationKey(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  // "No" starts identification afresh, with the screen, the menu and both numbers cleared again.
  Enter(*yes ? State::kFarewell : State::kIdentification);
}

// Asks for the licence or the nine-digit number, depending on the state, with the same steps. The
// field begins empty, as EnterIdentification has cleared both numbers.
void CheckFlow::EnterIdentityNumber() {
  bool licence = state_ == State::kLicence;
  kit::ShowDisplayFile(door_, licence ? kLicenceFile : kSsnFile);
  kit::SendText(door_, door_.PromptText(licence ? prompt::kLicence : prompt::kSsn));
  field_ = licence ? CheckField::kLicenceNumber : CheckField::kSsnNumber;
  // The field begins where the prompt ended, so the cursor is read only after the file and the
  // prompt have been sent.
  const platform::Screen& screen = door_.host.console->screen();
  kit::ScreenPosition here{static_cast<uint8_t>(screen.WhereX()),
                           static_cast<uint8_t>(screen.WhereY())};
  previous_ = State::kIdentification;
  // SubmitAnswer follows this once the number is accepted. After an error the state is entered
  // again, which sets it anew.
  next_ = State::kReview;
  door_.UsePictureMode(door_.session.ansi_caller);  // the field in a highlighted box
  kit::StartField(door_, "", licence ? kLicenceWidth : kSsnWidth, here,
                  licence ? FieldKind::kLicenceField : FieldKind::kDigitField);
}

void CheckFlow::OnIdentityNumberKey(uint8_t key) {
  switch (kit::EditKey(door_, key)) {
    case kit::EditResult::kSubmit:
      if (state_ == State::kLicence) kit::SendText(door_, kPlainColors);
      return SubmitAnswer();
    case kit::EditResult::kBack:
      // Unlike ESC in a question, this skips ValidateAnswer: a number typed halfway is neither
      // stored nor counted as a failure.
      return Enter(State::kIdentification);
    case kit::EditResult::kNone:
      return;
  }
}

// --- Review, completion, farewell.

void CheckFlow::EnterReview() {
  // Identification cleared the screen, so the check is drawn anew, or listed as text, before the
  // caller confirms it.
  if (door_.session.ansi_caller) {
    DrawCheckPicture(door_, check_);
    FillCheckPicture(door_, check_);
    picture_mode_ = true;
    // Filling the picture leaves the cursor in one of its fields; the lines that follow belong
    // below it.
    kit::MoveCursor(door_, 1, kQuestionRow);
  } else {
    kit::SendText(door_, kClearScreen);
    picture_mode_ = false;
    ShowTransactionData(door_, check_);
  }
  // EnterIdentification emptied both numbers and one was then entered, so an empty licence means
  // that the other one was given. The question's prompt serves as the label.
  if (!check_.licence_number.empty()) {
    kit::SendLine(door_, door_.PromptText(prompt::kLicence) + check_.licence_number);
  } else {
    kit::SendLine(door_, door_.PromptText(prompt::kSsn) + check_.ssn_number);
  }
  kit::SendLine(door_);
  kit::SendText(door_, door_.PromptText(prompt::kReview));
  next_ = State::kComplete;
  previous_ = State::kEditMenu;
  StartChoice({});
}

void CheckFlow::OnReviewKey(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  // "No" goes to the edit menu, where each answer can be changed; its D entry leads through
  // identification back to this review.
  Enter(*yes ? State::kComplete : State::kEditMenu);
}

void CheckFlow::EnterComplete() {
  ClearPictureRows(kQuestionRow, kPromptRowsEnd);
  // "Complete" only once the check is on disk.
  kit::StoreTransaction(door_, [this] { store_(check_); });
  // Reached only when the store succeeded: a failed write leaves this method by an exception, so
  // neither these lines nor the log entry claim a completed transaction.
  for (std::string_view line : kCompletionLines) kit::SendLine(door_, line);
  kit::SendText(door_, kCompletionLast);
  door_.LogLine(kTransactionCompleted);
  // kWaitForEnter has no destination of its own and follows next_, so this must be set before it
  // is entered.
  next_ = State::kFarewell;
  Enter(State::kWaitForEnter);
}

void CheckFlow::OnWaitForEnterKey(uint8_t key) {
  if (key != kit::key::kEnter) return;
  // On the picture the farewell clears its rows itself; a scrolling screen needs the distance
  // here.
  if (!picture_mode_) EmptyLines(2);
  Enter(next_);
}

// The common end of a declined offer, a confirmed quit and a completed check. The state has no key
// method, so later keys change nothing.
void CheckFlow::EnterFarewell() {
  ClearPictureRows(kQuestionRow, kPromptRowsEnd);
  kit::SendLine(door_, platform::Utf8ToCp437(kFarewellLine));
  kit::SendLine(door_, door_.PromptText(prompt::kFarewell));
  door_.EndSession();
  finished_ = true;
}

// --- Output helpers.

void CheckFlow::EmptyLines(int count) {
  for (int i = 0; i < count; ++i) kit::SendLine(door_);
}

// Does nothing without a picture, so callers need not ask first. Plain colors are sent before the
// clearing, so that an answer's colors do not carry over into the rows or the text that follows.
void CheckFlow::ClearPictureRows(int first, int last) {
  if (!picture_mode_) return;
  kit::SendText(door_, kPlainColors);
  kit::ClearLines(door_, first, last);
}

void CheckFlow::ClearAfterMenu() {
  if (picture_mode_) {
    ClearPictureRows(kQuestionRow, kPromptRowsEnd);
  } else {
    EmptyLines(2);
  }
}

// The options are kept in choices_, because the key methods pass them to AskChoice again with each
// key. An empty list serves the yes/no questions and also drops the options of the menu before.
void CheckFlow::StartChoice(std::vector<kit::ChoiceOption> options) {
  choices_ = std::move(options);
  kit::StartChoice(door_);
}

}  // namespace pyx
