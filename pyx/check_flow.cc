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
constexpr std::string_view kFarewellLine = "@0B@■ Chexmere(tm) v1.08";
constexpr std::string_view kTransactionCompleted = "*** Transaction Completed ***";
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
constexpr uint8_t kPhoneDashes = 2;

}  // namespace

// One question of the check: its states, display files, answer, field kind, place on the
// picture, and where ESC and ENTER lead on the first pass and from the edit menu.
struct CheckQuestion {
  State first_pass;
  State edit;
  std::string_view business_file;
  std::string_view personal_file;
  CheckField business_answer;
  CheckField personal_answer;
  FieldKind kind;
  kit::ScreenPosition position;
  State first_back;
  State first_next;
  State edit_back;
  State edit_next;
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

void CheckFlow::ResetTransaction() {
  const kit::PaymentHandOff& hand_off = config_.hand_off;
  check_ = CheckTransaction();
  counters_ = FailureCounters(config_);
  std::string name = hand_off.temp_name.empty() ? door_.session.user_name : hand_off.temp_name;
  if (door_.config.all_caps == kYesSetting) name = kit::UpperCase(name);
  check_.account_name1 = kit::Cut(name, FieldWidth(CheckField::kAccountName1));
  auto prefill = [](std::string& answer, const std::string& setting, CheckField field) {
    if (!setting.empty()) answer = kit::Cut(setting, FieldWidth(field));
  };
  prefill(check_.address, hand_off.temp_addr1, CheckField::kAddress);
  prefill(check_.city, hand_off.temp_city, CheckField::kCity);
  prefill(check_.state, hand_off.temp_state, CheckField::kState);
  prefill(check_.zip, hand_off.temp_zip, CheckField::kZip);
  if (!hand_off.temp_phone.empty()) {
    std::string digits;
    for (char c : hand_off.temp_phone) {
      if (c != '-') digits += c;
    }
    check_.phone = kit::Cut(digits, FieldWidth(CheckField::kPhone));
  }
  check_.authorized_by = kit::Cut(kit::UpperCase(door_.session.user_name), kAuthorizedByWidth);
  check_.check_date = CheckDateText(door_.host.clock->Now());
}

// --- Validation.

bool CheckFlow::ValidateAnswer(bool silent) {
  const std::string& buffer = door_.state.edit_buffer;
  error_message_.clear();
  RuleVerdict verdict = CheckRules(field_, buffer);
  if (verdict.failed()) {
    error_message_ = verdict.message;
    counters_.Count(verdict.counter);
  }
  if (!error_message_.empty() && !silent) {
    if (counters_.AnyAboveLimit()) {
      error_message_ = kTooManyInvalid;
      door_.GiveUp();
    }
    return false;
  }
  std::string stored = StoredForm(field_, buffer);
  RedrawAnswer(stored);
  AnswerOf(check_, field_) = stored;
  return true;
}

void CheckFlow::RedrawAnswer(const std::string& answer) {
  const kit::SessionState& s = door_.state;
  bool identity = field_ == CheckField::kLicenceNumber || field_ == CheckField::kSsnNumber;
  if (identity) {
    if (door_.session.ansi_caller) {
      kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
      Send(std::string(kPlainColors) + Blanks(s.edit_max));
      kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
      Send(answer);
    }
  } else if (picture_mode_) {
    bool phone = field_ == CheckField::kPhone;
    kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
    Send(std::string(kAnswerColors) + Blanks(s.edit_max + (phone ? kPhoneDashes : 0)));
    kit::MoveCursor(door_, s.field_pos.x, s.field_pos.y);
    Send(phone ? kit::PhoneShown(answer) : answer);
    ClearPictureRows(kQuestionRow, kAnswerRowsEnd);
  }
  if (!picture_mode_) EmptyLines(2);
}

// --- Dispatch.

void CheckFlow::ShowState(State state) {
  current_ = state;
  bool edit = false;
  if (const Question* question = QuestionOf(state, &edit)) {
    EnterQuestion(*question, edit);
    return;
  }
  switch (state) {
    case State::kStart:
      return EnterStart();
    case State::kWelcome:
      return EnterWelcome();
    case State::kShowCheck:
      return EnterShowCheck();
    case State::kGoOn:
      return EnterGoOn();
    case State::kDeclined:
      return EnterDeclined();
    case State::kAccountType:
      return EnterAccountType();
    case State::kAccountCheck:
      return EnterAccountCheck();
    case State::kReview:
      return EnterReview();
    case State::kEditMenu:
      return EnterEditMenu();
    case State::kQuit:
      return EnterQuit();
    case State::kError:
      return EnterError();
    case State::kFarewell:
      return EnterFarewell();
    case State::kComplete:
      return EnterComplete();
    case State::kIdentification:
      return EnterIdentification();
    case State::kLicence:
      return EnterIdentityNumber(true);
    case State::kSsn:
      return EnterIdentityNumber(false);
    default:
      return;  // states entered only by a handler that shows their screen itself
  }
}

void CheckFlow::HandleKey(uint8_t key) {
  bool edit = false;
  if (QuestionOf(current_, &edit) != nullptr) {
    KeyOfQuestion(key);
    return;
  }
  switch (current_) {
    case State::kWaitForEnter:
      return KeyOfWaitForEnter(key);
    case State::kGoOn:
      return KeyOfGoOn(key);
    case State::kAccountType:
      return KeyOfAccountType(key);
    case State::kAccountCheck:
      return KeyOfAccountCheck(key);
    case State::kReview:
      return KeyOfReview(key);
    case State::kFixedAmount:
      return KeyOfFixedAmount(key);
    case State::kEditMenu:
      return KeyOfEditMenu(key);
    case State::kQuit:
      return KeyOfQuit(key);
    case State::kError:
      return KeyOfError(key);
    case State::kQuitAtIdentification:
      return KeyOfQuitAtIdentification(key);
    case State::kIdentification:
      return KeyOfIdentification(key);
    case State::kLicence:
    case State::kSsn:
      return KeyOfIdentityNumber(key);
    default:
      return;  // states that take no keys
  }
}

// --- The way in.

void CheckFlow::EnterStart() {
  check_.payee = kit::Cut(config_.pay_to, kPayeeWidth);
  check_.amount.clear();
  picture_mode_ = false;
  ShowState(State::kWelcome);
}

void CheckFlow::EnterWelcome() {
  Send(kClearScreen);
  for (std::string_view line : kWelcomeLines) SendLine(line);
  check_.account_type = CheckTransaction::kPersonalCheck;
  ShowState(State::kGoOn);
}

void CheckFlow::EnterGoOn() {
  StartChoice({});
  SendPrompt(prompt::kGoOn);
  next_ = State::kAccountType;
  previous_ = State::kDeclined;
}

void CheckFlow::KeyOfGoOn(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  ShowState(*yes ? State::kAccountType : State::kDeclined);
}

void CheckFlow::EnterDeclined() {
  SendPromptLine(prompt::kDeclined);
  SendLine("");
  ShowState(State::kFarewell);
}

void CheckFlow::EnterAccountType() {
  SendPrompt(prompt::kAccountType);
  check_.account_type.clear();
  StartChoice({{kPersonalKey, door_.PromptText(prompt::kPersonalWord)},
               {kBusinessKey, door_.PromptText(prompt::kBusinessWord)}});
}

void CheckFlow::KeyOfAccountType(uint8_t key) {
  std::optional<char> chosen = kit::AskChoice(door_, choices_, key);
  if (!chosen) return;
  check_.account_type =
      *chosen == kBusinessKey ? CheckTransaction::kBusinessCheck : CheckTransaction::kPersonalCheck;
  EmptyLines(2);
  ShowState(State::kShowCheck);
}

void CheckFlow::EnterShowCheck() {
  if (door_.session.ansi_caller) {
    DrawCheckPicture(door_, check_);
    FillCheckPicture(door_, check_);
    picture_mode_ = true;
  } else {
    Send(kClearScreen);
    picture_mode_ = false;
  }
  ShowState(State::kName1);
}

// --- The questions.

CheckField CheckFlow::FieldOf(const Question& question) const {
  return check_.IsBusiness() ? question.business_answer : question.personal_answer;
}

bool CheckFlow::MayLeaveBackwards(const Question& question, bool edit) const {
  if (!edit) return true;
  switch (question.edit_go_back) {
    case EditGoBack::kAllowed:
      return true;
    case EditGoBack::kRefused:
      return false;
    case EditGoBack::kPersonalOnly:
      return !check_.IsBusiness();
  }
  return false;
}

void CheckFlow::EnterQuestion(const Question& question, bool edit) {
  if (question.first_pass == State::kAmount && !config_.hand_off.force_amount.empty()) {
    EnterFixedAmount();
    return;
  }
  ClearPictureRows(kQuestionRow, kQuestionRow);
  ShowDisplayFile(check_.IsBusiness() ? question.business_file : question.personal_file);
  field_ = FieldOf(question);
  previous_ = edit ? question.edit_back : question.first_back;
  next_ = edit ? question.edit_next : question.first_next;
  kit::FieldOptions options;
  options.may_submit_empty = !edit && question.first_pass == State::kName2 && !check_.IsBusiness();
  options.may_go_back = MayLeaveBackwards(question, edit);
  door_.UsePictureMode(picture_mode_);
  kit::StartField(door_, AnswerOf(check_, field_), static_cast<uint8_t>(FieldWidth(field_)),
                  question.position, question.kind, options);
}

void CheckFlow::KeyOfQuestion(uint8_t key) {
  switch (kit::EditKey(door_, key)) {
    case kit::EditResult::kSubmit:
      return SubmitAnswer();
    case kit::EditResult::kBack:
      return LeaveBackwards();
    case kit::EditResult::kNone:
      return;
  }
}

void CheckFlow::SubmitAnswer() {
  if (ValidateAnswer(false)) {
    previous_ = current_;
    ShowState(next_);
  } else {
    next_ = current_;
    ShowState(State::kError);
  }
}

void CheckFlow::LeaveBackwards() {
  ValidateAnswer(true);
  ClearPictureRows(kQuestionRow, kAnswerRowsEnd);
  State back = previous_;
  previous_ = current_;
  ShowState(back);
}

void CheckFlow::EnterFixedAmount() {
  fixed_amount_from_ = current_;
  ClearPictureRows(kQuestionRow, kQuestionRow);
  field_ = CheckField::kAmount;
  kit::SessionState& s = door_.state;
  s.edit_buffer = FormatAmount(config_.hand_off.force_amount);
  s.edit_max = static_cast<uint8_t>(FieldWidth(CheckField::kAmount));
  s.field_pos = kAmountPos;
  s.field_kind = FieldKind::kAmountField;
  door_.UsePictureMode(picture_mode_);
  ValidateAnswer(true);
  ShowDisplayFile(config_.hand_off.force_disp);
  SendPrompt(prompt::kFixedAmount);
  current_ = State::kFixedAmount;
}

void CheckFlow::KeyOfFixedAmount(uint8_t key) {
  if (key == kit::key::kEnter) {
    ShowState(State::kEditMenu);
  } else if (key == kit::key::kEscape) {
    ShowState(fixed_amount_from_ == State::kAmount ? State::kAccountNumber : State::kEditMenu);
  }
}

void CheckFlow::EnterAccountCheck() {
  next_ = previous_ == State::kAccountNumber ? State::kAmount : State::kEditMenu;
  const std::string& check_number = check_.check_number;
  bool inside =
      !check_number.empty() && check_.account_number.find(check_number) != std::string::npos;
  if (!inside) {
    ShowState(next_);
    return;
  }
  ShowDisplayFile(kAccountWarningFile);
  SendPrompt(prompt::kPressEnter);
}

void CheckFlow::KeyOfAccountCheck(uint8_t key) {
  if (key != kit::key::kEnter) return;
  ClearAfterMenu();
  ShowState(next_);
}

// --- The edit menu.

void CheckFlow::EnterEditMenu() {
  if (picture_mode_) {
    ClearPictureRows(kQuestionRow, kPromptRowsEnd);
    FillCheckPicture(door_, check_);
  } else {
    ShowTransactionData(door_, check_);
  }
  ShowDisplayFile(check_.IsBusiness() ? kBusinessEditMenuFile : kPersonalEditMenuFile);
  SendPrompt(prompt::kEditMenu);
  std::vector<kit::ChoiceOption> options;
  for (const EditMenuItem& item : kEditMenu) {
    std::string word = item.key == kLicenceKey ? door_.PromptText(prompt::kEditIdentityWord)
                                               : std::string(1, item.key);
    options.push_back({item.key, word});
  }
  StartChoice(std::move(options));
}

void CheckFlow::KeyOfEditMenu(uint8_t key) {
  std::optional<char> chosen = kit::AskChoice(door_, choices_, key);
  if (!chosen) return;
  ClearAfterMenu();
  for (const EditMenuItem& item : kEditMenu) {
    if (item.key == *chosen) return ShowState(item.state);
  }
}

// --- Quitting and errors.

void CheckFlow::EnterQuit() {
  ClearPictureRows(kQuestionRow, kQuestionRow);
  Send(" ");
  SendPrompt(prompt::kQuit);
  next_ = State::kFarewell;
  StartChoice({});
}

void CheckFlow::KeyOfQuit(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  ShowState(*yes ? State::kFarewell : previous_);
}

void CheckFlow::EnterError() {
  if (picture_mode_) {
    ClearPictureRows(kErrorRow, kErrorRow);
  } else {
    EmptyLines(2);
  }
  kit::SendText(door_, door_.PromptText(prompt::kErrorLine), error_message_, LineEnd::kNewLine);
  SendLine("");
  if (!door_.gave_up()) SendPrompt(prompt::kPressEnter);
}

void CheckFlow::KeyOfError(uint8_t key) {
  if (key != kit::key::kEnter) return;
  if (picture_mode_) {
    ClearPictureRows(kErrorRow, kPromptRowsEnd);
  } else {
    EmptyLines(2);
  }
  ShowState(next_);
}

// --- Identification.

void CheckFlow::EnterIdentification() {
  Send(kClearScreen);
  picture_mode_ = false;
  ShowDisplayFile(kNeedInfoFile);
  SendPrompt(prompt::kIdentification);
  check_.licence_number.clear();
  check_.ssn_number.clear();
  StartChoice({{kLicenceKey, door_.PromptText(prompt::kLicenceWord)},
               {kSsnKey, door_.PromptText(prompt::kSsnWord)},
               {kQuitKey, door_.PromptText(prompt::kQuitWord)}});
}

void CheckFlow::KeyOfIdentification(uint8_t key) {
  std::optional<char> chosen = kit::AskChoice(door_, choices_, key);
  if (!chosen) return;
  EmptyLines(2);
  switch (*chosen) {
    case kLicenceKey:
      return ShowState(State::kLicence);
    case kSsnKey:
      return ShowState(State::kSsn);
    default:
      SendPrompt(prompt::kQuit);
      next_ = State::kFarewell;
      previous_ = State::kIdentification;
      StartChoice({});
      current_ = State::kQuitAtIdentification;
  }
}

void CheckFlow::KeyOfQuitAtIdentification(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  ShowState(*yes ? State::kFarewell : State::kIdentification);
}

void CheckFlow::EnterIdentityNumber(bool licence) {
  ShowDisplayFile(licence ? kLicenceFile : kSsnFile);
  SendPrompt(licence ? prompt::kLicence : prompt::kSsn);
  field_ = licence ? CheckField::kLicenceNumber : CheckField::kSsnNumber;
  const platform::Screen& screen = door_.host.console->screen();
  kit::ScreenPosition here{static_cast<uint8_t>(screen.WhereX()),
                           static_cast<uint8_t>(screen.WhereY())};
  previous_ = State::kIdentification;
  next_ = State::kReview;
  door_.UsePictureMode(door_.session.ansi_caller);  // the field in a highlighted box
  kit::StartField(door_, "", licence ? kLicenceWidth : kSsnWidth, here,
                  licence ? FieldKind::kLicenceField : FieldKind::kDigitField);
}

void CheckFlow::KeyOfIdentityNumber(uint8_t key) {
  switch (kit::EditKey(door_, key)) {
    case kit::EditResult::kSubmit:
      if (current_ == State::kLicence) Send(kPlainColors);
      return SubmitAnswer();
    case kit::EditResult::kBack:
      return ShowState(State::kIdentification);
    case kit::EditResult::kNone:
      return;
  }
}

// --- Review, completion, farewell.

void CheckFlow::EnterReview() {
  if (door_.session.ansi_caller) {
    DrawCheckPicture(door_, check_);
    FillCheckPicture(door_, check_);
    picture_mode_ = true;
    kit::MoveCursor(door_, 1, kQuestionRow);
  } else {
    Send(kClearScreen);
    picture_mode_ = false;
    ShowTransactionData(door_, check_);
  }
  if (!check_.licence_number.empty()) {
    SendLine(door_.PromptText(prompt::kLicence) + check_.licence_number);
  } else {
    SendLine(door_.PromptText(prompt::kSsn) + check_.ssn_number);
  }
  SendLine("");
  SendPrompt(prompt::kReview);
  next_ = State::kComplete;
  previous_ = State::kEditMenu;
  StartChoice({});
}

void CheckFlow::KeyOfReview(uint8_t key) {
  std::optional<bool> yes = kit::AskYesNo(door_, key);
  if (!yes) return;
  EmptyLines(2);
  ShowState(*yes ? State::kComplete : State::kEditMenu);
}

void CheckFlow::EnterComplete() {
  ClearPictureRows(kQuestionRow, kPromptRowsEnd);
  // "Complete" only once the check is on disk.
  kit::StoreTransaction(door_, [this] { store_(check_); });
  for (std::string_view line : kCompletionLines) SendLine(line);
  Send(kCompletionLast);
  door_.LogLine(kTransactionCompleted);
  next_ = State::kFarewell;
  current_ = State::kWaitForEnter;
}

void CheckFlow::KeyOfWaitForEnter(uint8_t key) {
  if (key != kit::key::kEnter) return;
  if (!picture_mode_) EmptyLines(2);
  ShowState(next_);
}

void CheckFlow::EnterFarewell() {
  ClearPictureRows(kQuestionRow, kPromptRowsEnd);
  SendLine(platform::Utf8ToCp437(kFarewellLine));
  SendPromptLine(prompt::kFarewell);
  door_.EndSession();
  finished_ = true;
}

// --- Output helpers.

void CheckFlow::Send(std::string_view text) { kit::SendText(door_, text); }

void CheckFlow::SendLine(std::string_view text) { kit::SendLine(door_, text); }

void CheckFlow::SendPrompt(int16_t record) { Send(door_.PromptText(record)); }

void CheckFlow::SendPromptLine(int16_t record) { SendLine(door_.PromptText(record)); }

void CheckFlow::EmptyLines(int count) {
  for (int i = 0; i < count; ++i) SendLine("");
}

void CheckFlow::ClearPictureRows(int first, int last) {
  if (!picture_mode_) return;
  Send(kPlainColors);
  kit::ClearLines(door_, first, last);
}

void CheckFlow::ClearAfterMenu() {
  if (picture_mode_) {
    ClearPictureRows(kQuestionRow, kPromptRowsEnd);
  } else {
    EmptyLines(2);
  }
}

void CheckFlow::ShowDisplayFile(std::string_view name) {
  if (!name.empty()) kit::ShowDisplayFile(door_, name);
}

void CheckFlow::StartChoice(std::vector<kit::ChoiceOption> options) {
  choices_ = std::move(options);
  kit::StartChoice(door_);
}

}  // namespace pyx
