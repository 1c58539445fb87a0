#include "pyxpl/debit_flow.h"

#include <algorithm>
#include <array>

#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/payment_hand_off.h"
#include "kit/text.h"
#include "kit/transaction_store.h"
#include "pyxpl/display_blocks.h"

namespace pyxpl {

using kit::key::kEnter;
using kit::key::kEscape;

// A question the door asks with the common prompt: its step, prompt, longest answer, the
// hand-off setting that prefills it and whether the window is cleared first.
struct QuestionStep {
  DebitStep step;
  std::string_view prompt;
  uint8_t max;
  std::string kit::PaymentHandOff::*handoff;
  bool clear_first;
};

namespace {

constexpr std::array<QuestionStep, 11> kQuestions = {{
    {DebitStep::kName, "@0E@  Enter your name or company name...", 22,
     &kit::PaymentHandOff::temp_name, true},
    {DebitStep::kAddress, "@0E@  Enter your address (or company address)...", 28,
     &kit::PaymentHandOff::temp_addr1, false},
    {DebitStep::kCity, "@0E@  Enter city...", 14, &kit::PaymentHandOff::temp_city, false},
    {DebitStep::kState, "@0E@  Enter state...", 2, &kit::PaymentHandOff::temp_state, false},
    {DebitStep::kZip, "@0E@  Enter zip code (postal code)...", 5, &kit::PaymentHandOff::temp_zip,
     false},
    {DebitStep::kPhone, "@0E@  Enter phone number...", 12, &kit::PaymentHandOff::temp_phone, true},
    {DebitStep::kSsn, "@0E@  Enter your Social Security number...", 11, nullptr, false},
    {DebitStep::kBirthDate, "@0E@  Enter your date of birth (MM/DD/YY)...", 8, nullptr, false},
    {DebitStep::kBankName, "@0E@  Enter name of bank...", 28, nullptr, true},
    {DebitStep::kAbaNumber, "@0E@  Enter bank's ABA or routing number...", 9, nullptr, false},
    {DebitStep::kAccountNumber, "@0E@  Enter your account number...", 17, nullptr, false},
}};

// The window: its top left corner on the screen is (kWindowX + 1, kWindowY + 1); a window
// holding this many rows is cleared before the next line.
constexpr int kWindowX = 8;
constexpr int kWindowY = 7;
constexpr int kWindowRows = 10;
constexpr int kLeaveRow = 21;

constexpr std::string_view kFrameFile = "PYXPL";
constexpr std::string_view kFrameRepairFile = "PYXPL2";
constexpr std::string_view kAnsiClearToEol = "\x1b[K";

constexpr std::string_view kAnswerStart = ": @0F@";
constexpr std::string_view kBell = "@BELL@";
constexpr std::string_view kErrorColor = "@0C@";
constexpr std::string_view kEscapeShown = "@0C@[ESC]";
constexpr std::string_view kAgree = "AGREE";
constexpr uint32_t kMessagePauseMs = 1000;
constexpr size_t kMenuWidth = 28;

constexpr std::array<std::string_view, 4> kWelcomeLines = {
    "@0E@Welcome to @0F@Chexmere(tm) @0B@(Paperless Transaction)",
    "",
    "@0B@Version @0F@1.08@0B@.",
    "",
};
constexpr std::string_view kWelcomeLast =
    "@0E@Press @0F@[ENTER]@0E@ to continue, @0F@[ESC]@0E@ to exit to BBS...";

constexpr std::array<std::string_view, 3> kLeaveLines = {
    "",
    "@07@\xFE Chexmere(tm) - Paperless Transactions",
    "\xFE Returning to BBS...",
};

constexpr std::array<std::string_view, 6> kNoticeLines = {
    "@0A@To complete a transaction you will need to know your bank's ABA",
    "(routing) number.  The ABA number is usually found on printed",
    "checks.  For savings accounts, you can call your bank and ask.",
    "",
    "@0B@Pressing @0C@[ESC]@0B@ will back up to the previous question...",
    "",
};
constexpr std::string_view kNoticeLast =
    "@0E@Press @0F@[ENTER]@0E@ to continue or @0F@[ESC]@0E@ to abort...";

constexpr std::string_view kAccountTypePrompt =
    "@0E@  Do you want to use a checking or savings account (C/S)?";
constexpr std::string_view kAmountPrompt = "@0E@  Enter the amount of this transaction...";
constexpr std::string_view kFixedAmountLine = "@0E@Transaction Amount:@0F@ $";
constexpr std::string_view kFixedAmountLast =
    "@0E@Press @0F@[ENTER]@0E@ to continue or @0F@[ESC]@0E@ to back up...";

constexpr std::string_view kAbortingLine = "@0C@Aborting Transaction...";
constexpr std::string_view kAbortedLine = "@0C@Transaction Aborted...";
constexpr std::array<std::string_view, 3> kCompletedLines = {
    "",
    "@0A@Transaction completed...",
    "@0B@Thank you for using @0F@Chexmere(tm)@0B@...",
};

constexpr std::string_view kProcessorName = "Clearvance";
constexpr std::array<std::string_view, 8> kAuthorizationMiddle = {
    "  the bank account entered above. I(we) agree that this authority is to",
    "  remain in full force and effect until the total amount due is reached,",
    "  or until CLV has received written notification from the undersigned to",
    "  stop debiting the account. All requests must be made to CLV via",
    "  certified mail to the address given above. All debits made before the",
    "  certified date will remain valid. I(we) certify that we have read the",
    "  following paragraph and agree to abide by its terms and furthermore",
    "  I(we) authorize this debit entry into the bank account named above.",
};
constexpr std::array<std::string_view, 2> kAuthorizationClose = {
    "  @0E@Read the above statement and type @0F@AGREE@0E@ to finalize transaction,",
    "  or type @0F@ABORT@0E@ to abort the transaction.  Typing @0F@AGREE@0E@ will",
};
constexpr std::string_view kAuthorizationLast = "  serve as your signature: @0F@";

// The edit menu's choices and the step each one asks.
struct MenuChoice {
  std::string_view key;
  DebitStep step;
};
constexpr std::array<MenuChoice, 12> kMenuChoices = {{
    {"1", DebitStep::kName},
    {"2", DebitStep::kAddress},
    {"3", DebitStep::kCity},
    {"4", DebitStep::kBankName},
    {"5", DebitStep::kAccountType},
    {"6", DebitStep::kAmount},
    {"7", DebitStep::kSsn},
    {"8", DebitStep::kBirthDate},
    {"9", DebitStep::kPhone},
    {"10", DebitStep::kAbaNumber},
    {"A", DebitStep::kLeave},
    {"Q", DebitStep::kAuthorization},
}};
constexpr std::string_view kAbortChoice = "A";

// Under EditMode these steps go on to the next question instead of back to the menu.
constexpr std::array<DebitStep, 3> kEditChains = {DebitStep::kCity, DebitStep::kState,
                                                  DebitStep::kAccountType};

const QuestionStep* QuestionOf(DebitStep step) {
  for (const QuestionStep& question : kQuestions) {
    if (question.step == step) return &question;
  }
  return nullptr;
}

bool IsAnswerStep(DebitStep step) {
  return (step >= DebitStep::kName && step <= DebitStep::kAmount) ||
         step == DebitStep::kAuthorization;
}

std::string Padded(std::string_view text, size_t width) {
  std::string out = kit::Cut(text, width);
  out.resize(width, ' ');
  return out;
}

// The processor's address as the authorization shows it: all but the ZIP code (its last
// word), and the ZIP code.
std::pair<std::string, std::string> SplitAddress(std::string_view address) {
  std::string trimmed = kit::TrimRight(address);
  size_t blank = trimmed.find_last_of(' ');
  if (blank == std::string::npos) return {trimmed, {}};
  std::string street = kit::TrimRight(trimmed.substr(0, blank));
  if (!street.empty() && street.back() == ',') street.pop_back();
  return {street, trimmed.substr(blank + 1)};
}

}  // namespace

DebitFlow::DebitFlow(kit::Door& door, const DebitConfig& config, WriteFunction write)
    : door_(door), config_(config), write_(std::move(write)) {}

void DebitFlow::ResetTransaction() {
  debit_ = DebitTransaction{};
  debit_.merchant_code = kit::Cut(config_.merchant.pl_merchant_code, width::kMerchantCode);
}

void DebitFlow::Send(std::string_view text, bool line_end) {
  kit::SendText(door_, text, {}, line_end ? kit::LineEnd::kNewLine : kit::LineEnd::kNone);
}

void DebitFlow::ShowDisplayFile(std::string_view name) { ShowDisplayFileInBlocks(door_, name); }

void DebitFlow::WindowLine(std::string_view text, bool line_end) {
  if (!window_on_) return Send(text, line_end);
  if (window_row_ > kWindowRows) WindowClear();
  kit::MoveCursor(door_, window_column_ + kWindowX, window_row_ + kWindowY);
  Send(text, false);
  if (line_end) {
    ++window_row_;
    window_column_ = 1;
  } else {
    window_column_ = door_.host.console->screen().WhereX() - kWindowX;
  }
}

void DebitFlow::WindowClear() {
  if (!window_on_) return;
  // A full window leaves the row count one past its last row, which is the frame's bottom
  // border: nothing was written there, so it is left alone.
  int last_row = std::min(window_row_, kWindowRows);
  for (int row = 1; row <= last_row; ++row) {
    kit::MoveCursor(door_, kWindowX + 1, row + kWindowY);
    door_.host.console->screen().ClearToEndOfLine();
    if (door_.session.ansi_caller) kit::SendRaw(door_, kAnsiClearToEol);
    ShowDisplayFile(kFrameRepairFile);
  }
  window_column_ = 1;
  window_row_ = 1;
}

void DebitFlow::ShowState(DebitStep step) {
  step_ = step;
  if (const QuestionStep* question = QuestionOf(step)) return AskQuestion(*question);
  switch (step) {
    case DebitStep::kWelcome:
      return AskWelcome();
    case DebitStep::kLeave:
      return AskLeave();
    case DebitStep::kRoutingNotice:
      return AskRoutingNotice();
    case DebitStep::kAccountType:
      return AskAccountType();
    case DebitStep::kAmount:
      return AskAmount();
    case DebitStep::kEditMenu:
      return AskEditMenu();
    case DebitStep::kAuthorization:
      return AskAuthorization();
    case DebitStep::kCompleted:
      return AskCompleted();
    default:
      return;
  }
}

void DebitFlow::AskWelcome() {
  window_on_ = door_.session.ansi_caller;
  if (window_on_) {
    ShowDisplayFile(kFrameFile);
    window_column_ = 1;
    window_row_ = 1;
  }
  edit_mode_ = false;
  for (std::string_view line : kWelcomeLines) WindowLine(line);
  WindowLine(kWelcomeLast, false);
}

void DebitFlow::AskLeave() {
  if (window_on_) kit::MoveCursor(door_, 1, kLeaveRow);
  for (std::string_view line : kLeaveLines) Send(line, true);
  session_over_ = true;
}

void DebitFlow::AskRoutingNotice() {
  WindowClear();
  for (std::string_view line : kNoticeLines) WindowLine(line);
  WindowLine(kNoticeLast, false);
}

std::string DebitFlow::StoredForShow(DebitStep step) const {
  switch (step) {
    case DebitStep::kName:
      return debit_.name;
    case DebitStep::kAddress:
      return debit_.address;
    case DebitStep::kCity:
      return debit_.city;
    case DebitStep::kState:
      return debit_.state;
    case DebitStep::kZip:
      return debit_.zip;
    case DebitStep::kPhone:
      return FormatPhoneForShow(debit_.phone);
    case DebitStep::kSsn:
      return FormatSsnForShow(debit_.ssn);
    case DebitStep::kBirthDate:
      return debit_.birth_date;
    case DebitStep::kBankName:
      return debit_.bank_name;
    case DebitStep::kAbaNumber:
      return debit_.aba_number;
    case DebitStep::kAccountNumber:
      return debit_.account_number;
    default:
      return {};
  }
}

void DebitFlow::AskQuestion(const QuestionStep& question) {
  buffer_.max = question.max;
  if (edit_mode_) {
    buffer_.text = StoredForShow(question.step);
  } else if (question.handoff != nullptr && !(config_.hand_off.*question.handoff).empty()) {
    buffer_.text = config_.hand_off.*question.handoff;
  } else {
    buffer_.text.clear();
  }
  if (question.clear_first) WindowClear();
  WindowLine(question.prompt);
  WindowLine(kAnswerStart, false);
  WindowLine(buffer_.text, false);
}

void DebitFlow::AskAccountType() {
  buffer_ = AnswerBuffer{std::string(1, kNoChoice), 1};
  WindowClear();
  WindowLine(kAccountTypePrompt);
  WindowLine(kAnswerStart, false);
}

void DebitFlow::AskAmount() {
  buffer_ = AnswerBuffer{{}, width::kAmount};
  if (config_.hand_off.force_amount.empty()) {
    WindowLine(kAmountPrompt);
    WindowLine(kAnswerStart, false);
    return;
  }
  StoreAnswer(DebitStep::kAmount, AnswerBuffer{config_.hand_off.force_amount, width::kAmount},
              debit_);
  WindowClear();
  WindowLine(std::string(kFixedAmountLine) + debit_.amount);
  WindowLine("");
  WindowLine(kFixedAmountLast, false);
  step_ = DebitStep::kFixedAmount;
}

void DebitFlow::AskEditMenu() {
  WindowClear();
  std::string account = debit_.account_number;
  if (debit_.account_type == "C") account += " (Checking)";
  if (debit_.account_type == "S") account += " (Savings)";
  std::string city = debit_.city + ", " + debit_.state + " " + debit_.zip;
  const std::array<std::string, 9> lines = {
      "@0E@[@0F@1@0E@] Name: @0F@" + Padded(debit_.name, kMenuWidth) +
          " @0E@[@0F@ 7@0E@] SSN   : @0F@" + FormatSsnForShow(debit_.ssn),
      "@0E@[@0F@2@0E@] Addr: @0F@" + Padded(debit_.address, kMenuWidth) +
          " @0E@[@0F@ 8@0E@] DOB   : @0F@" + debit_.birth_date,
      "@0E@[@0F@3@0E@]       @0F@" + Padded(city, kMenuWidth) + " @0E@[@0F@ 9@0E@] Phone : @0F@" +
          FormatPhoneForShow(debit_.phone),
      "@0E@[@0F@4@0E@] Bank: @0F@" + Padded(debit_.bank_name, kMenuWidth) +
          " @0E@[@0F@10@0E@] ABA   : @0F@" + debit_.aba_number,
      "@0E@[@0F@5@0E@] Acct: @0F@" + account,
      "@0E@[@0F@6@0E@] Amnt: @0F@$" + debit_.amount,
      "@0E@[@0F@A@0E@] Abort transaction",
      "@0E@[@0F@Q@0E@] Quit, proceed with transaction",
      "",
  };
  for (const std::string& line : lines) WindowLine(line);
  WindowLine("@0F@[Edit Menu]@0E@ Please Select One: @0F@", false);
  buffer_ = AnswerBuffer{{}, 2};
}

void DebitFlow::AskAuthorization() {
  buffer_ = AnswerBuffer{{}, 5};
  window_on_ = false;
  auto [street, zip] = SplitAddress(config_.processor_address);
  Send("@CLS@", true);
  Send("@0F@      By typing agree below I(we) authorize " + std::string(kProcessorName), true);
  Send("  (CLV), " + street, true);
  Send("  " + zip + ", as agent for the merchant named above, to make debit entries to", true);
  for (std::string_view line : kAuthorizationMiddle) Send(line, true);
  Send("", true);
  Send("  For more information please call Clearvance, Inc.", true);
  Send("  at " + config_.processor_phone + ".", true);
  Send("", true);
  for (std::string_view line : kAuthorizationClose) Send(line, true);
  Send(kAuthorizationLast, false);
}

void DebitFlow::AskCompleted() {
  // "Completed" only once the debit is on disk.
  kit::StoreTransaction(door_, [this] { write_(debit_); });
  for (std::string_view line : kCompletedLines) Send(line, true);
  ShowState(DebitStep::kLeave);
}

void DebitFlow::HandleKey(uint8_t key) {
  switch (step_) {
    case DebitStep::kWelcome:
    case DebitStep::kRoutingNotice:
      if (key == kEscape) {
        return ShowState(step_ == DebitStep::kWelcome ? DebitStep::kLeave : DebitStep::kWelcome);
      }
      if (key == kEnter) {
        if (!window_on_) Send("", true);
        WindowLine("");
        return ShowState(step_ == DebitStep::kWelcome ? DebitStep::kRoutingNotice
                                                      : DebitStep::kName);
      }
      return;
    case DebitStep::kFixedAmount:
      if (key == kEnter) return ShowState(DebitStep::kEditMenu);
      if (key == kEscape) {
        WindowClear();
        return ShowState(DebitStep::kAccountNumber);
      }
      return;
    case DebitStep::kEditMenu:
      return KeyOfEditMenu(key);
    default:
      if (IsAnswerStep(step_)) return KeyOfQuestion(key);
      return;
  }
}

void DebitFlow::KeyOfQuestion(uint8_t key) {
  if (key == kEnter) return Submit();
  if (key == kEscape) {
    if (step_ != DebitStep::kAuthorization && !edit_mode_) GoBack();
    return;
  }
  EditAnswer(door_, step_, buffer_, key);
}

void DebitFlow::GoBack() {
  if (step_ == DebitStep::kName) return ShowState(DebitStep::kRoutingNotice);
  Send(kEscapeShown, true);
  WindowClear();
  ShowState(StepPlus(step_, -1));
}

DebitStep DebitFlow::NextStep() const {
  if (!edit_mode_) {
    return step_ == DebitStep::kAmount ? DebitStep::kEditMenu : StepPlus(step_, 1);
  }
  for (DebitStep chained : kEditChains) {
    if (chained == step_) return StepPlus(step_, 1);
  }
  return DebitStep::kEditMenu;
}

void DebitFlow::Submit() {
  Verdict verdict = CheckAnswer(step_, buffer_);
  if (!verdict.accepted && verdict.message.empty()) return Send(kBell, false);
  if (!verdict.accepted) return Reject(verdict.message);
  StoreAnswer(step_, buffer_, debit_);
  WindowLine("");
  if (step_ == DebitStep::kAuthorization) return AfterSignature();
  ShowState(NextStep());
}

void DebitFlow::AfterSignature() {
  if (buffer_.text == kAgree) return ShowState(DebitStep::kCompleted);
  Send("", true);
  Send(kAbortedLine, true);
  ShowState(DebitStep::kLeave);
}

void DebitFlow::Reject(const std::string& message) {
  WindowLine("");
  WindowLine(std::string(kErrorColor) + message);
  door_.host.clock->DelayMs(kMessagePauseMs);
  WindowClear();
  ShowState(step_);
}

void DebitFlow::KeyOfEditMenu(uint8_t key) {
  if (key == kEscape) return;
  if (key != kEnter) return EditAnswer(door_, step_, buffer_, key);
  if (!CheckAnswer(step_, buffer_).accepted) return Send(kBell, false);
  edit_mode_ = true;
  WindowClear();
  ChooseFromMenu(buffer_.text);
}

void DebitFlow::ChooseFromMenu(std::string_view choice) {
  if (choice == kAbortChoice) {
    WindowLine(kAbortingLine);
    return ShowState(DebitStep::kLeave);
  }
  for (const MenuChoice& item : kMenuChoices) {
    if (item.key == choice) return ShowState(item.step);
  }
  ShowState(DebitStep::kEditMenu);
}

}  // namespace pyxpl
