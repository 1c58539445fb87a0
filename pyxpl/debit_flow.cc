/*
 * Leads the caller through a paperless debit as a state machine. Enter sets state_ and runs that
 * state's enter function, which draws the question and prepares buffer_; HandleKey passes each key
 * to the state's key function. ENTER on a question goes to Submit, which checks buffer_, stores it
 * in debit_ and enters the next state. After the amount comes the edit menu, from which single
 * answers are asked again until the caller goes on to sign. Typing AGREE hands debit_ to write_;
 * each way out ends in EnterLeave, which sets session_over_.
 */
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

// A question the door asks with the common prompt: its state, prompt, longest answer, the
// hand-off setting that prefills it and whether the window is cleared first.
struct DebitQuestion {
  State state;
  std::string_view prompt;
  uint8_t max;
  // Null for questions that are never prefilled by the hand-off, such as the Social Security
  // number and the bank details.
  std::string kit::PaymentHandOff::*handoff;
  bool clear_first;
};

namespace {

// Found by state, so the order of rows is free. Account type and amount are missing because they
// have enter functions of their own.
constexpr std::array<DebitQuestion, 11> kQuestions = {{
    {State::kName, "@0E@  Enter your name or company name...", 22, &kit::PaymentHandOff::temp_name,
     true},
    {State::kAddress, "@0E@  Enter your address (or company address)...", 28,
     &kit::PaymentHandOff::temp_addr1, false},
    {State::kCity, "@0E@  Enter city...", 14, &kit::PaymentHandOff::temp_city, false},
    {State::kStateCode, "@0E@  Enter state...", 2, &kit::PaymentHandOff::temp_state, false},
    {State::kZip, "@0E@  Enter zip code (postal code)...", 5, &kit::PaymentHandOff::temp_zip,
     false},
    {State::kPhone, "@0E@  Enter phone number...", 12, &kit::PaymentHandOff::temp_phone, true},
    {State::kSsn, "@0E@  Enter your Social Security number...", 11, nullptr, false},
    {State::kBirthDate, "@0E@  Enter your date of birth (MM/DD/YY)...", 8, nullptr, false},
    {State::kBankName, "@0E@  Enter name of bank...", 28, nullptr, true},
    {State::kAbaNumber, "@0E@  Enter bank's ABA or routing number...", 9, nullptr, false},
    {State::kAccountNumber, "@0E@  Enter your account number...", 17, nullptr, false},
}};

// The window: its top left corner on the screen is (kWindowX + 1, kWindowY + 1); a window
// holding this many rows is cleared before the next line.
constexpr int kWindowX = 8;
constexpr int kWindowY = 7;
constexpr int kWindowRows = 10;
// Below the frame: the window's tenth row is screen row 17.
constexpr int kLeaveRow = 21;

constexpr std::string_view kFrameFile = "PYXPL";
constexpr std::string_view kFrameRepairFile = "PYXPL2";
constexpr std::string_view kAnsiClearToEol = "\x1b[K";

constexpr std::string_view kAnswerStart = ": @0F@";
constexpr std::string_view kBell = "@BELL@";
constexpr std::string_view kErrorColor = "@0C@";
constexpr std::string_view kEscapeShown = "@0C@[ESC]";
// Compared exactly with the answer; its five letters are also the longest answer
// EnterAuthorization allows.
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

// The edit menu's choices and the state each one asks.
struct MenuChoice {
  std::string_view key;
  State state;
};
// Choice 3 stands for city, state and ZIP code, and 5 for account type and number: kEditChains
// carries the caller on from the first to the rest.
constexpr std::array<MenuChoice, 12> kMenuChoices = {{
    {"1", State::kName},
    {"2", State::kAddress},
    {"3", State::kCity},
    {"4", State::kBankName},
    {"5", State::kAccountType},
    {"6", State::kAmount},
    {"7", State::kSsn},
    {"8", State::kBirthDate},
    {"9", State::kPhone},
    {"10", State::kAbaNumber},
    {"A", State::kLeave},
    {"Q", State::kAuthorization},
}};
constexpr std::string_view kAbortChoice = "A";

// Under EditMode these steps go on to the next question instead of back to the menu.
constexpr std::array<State, 3> kEditChains = {State::kCity, State::kStateCode, State::kAccountType};

// Each state that kStates gives to EnterQuestion has a row, so the fallback to the first question
// is not reached from there.
const DebitQuestion& QuestionOf(State state) {
  for (const DebitQuestion& question : kQuestions) {
    if (question.state == state) return question;
  }
  return kQuestions[0];
}

// Exactly width characters, cut or filled with blanks, so that the right-hand column of the edit
// menu lines up.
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
  // "1 Main St, Dover, 19901" splits into "1 Main St, Dover" and "19901", the comma before the ZIP
  // code being dropped. A single word or an empty address has no blank and is returned whole, with
  // an empty ZIP code.
  if (blank == std::string::npos) return {trimmed, {}};
  std::string street = kit::TrimRight(trimmed.substr(0, blank));
  if (!street.empty() && street.back() == ',') street.pop_back();
  return {street, trimmed.substr(blank + 1)};
}

}  // namespace

DebitFlow::DebitFlow(kit::Door& door, const DebitConfig& config, WriteFunction write)
    : door_(door), config_(config), write_(std::move(write)) {}

void DebitFlow::ResetTransaction() {
  // Wipes every earlier answer, and with them the merchant code, which is why the code is set
  // afterwards.
  debit_ = DebitTransaction{};
  debit_.merchant_code = kit::Cut(config_.merchant.pl_merchant_code, width::kMerchantCode);
}

// Writes at the window's own cursor, or as an ordinary line when there is no window. With line_end
// false the cursor stays behind the text, ready for an answer or a key.
void DebitFlow::WindowLine(std::string_view text, bool line_end) {
  if (!window_on_) {
    return kit::SendText(door_, text, {}, line_end ? kit::LineEnd::kNewLine : kit::LineEnd::kNone);
  }
  // Tested before writing rather than after, so a full window stays readable until another line
  // really needs the room.
  if (window_row_ > kWindowRows) WindowClear();
  kit::MoveCursor(door_, window_column_ + kWindowX, window_row_ + kWindowY);
  kit::SendText(door_, text);
  if (line_end) {
    ++window_row_;
    window_column_ = 1;
  } else {
    // Taken from the screen because the text holds color codes that take up no columns; its length
    // would give a position too far right.
    window_column_ = door_.host.console->screen().WhereX() - kWindowX;
  }
}

void DebitFlow::WindowClear() {
  // Callers need not ask whether a window is shown: without one, nothing is cleared and the lines
  // simply follow each other.
  if (!window_on_) return;
  // A full window leaves the row count one past its last row, which is the frame's bottom
  // border: nothing was written there, so it is left alone.
  int last_row = std::min(window_row_, kWindowRows);
  for (int row = 1; row <= last_row; ++row) {
    kit::MoveCursor(door_, kWindowX + 1, row + kWindowY);
    // Clears the row on the console; the caller's terminal needs the escape sequence sent below
    // for the same effect.
    door_.host.console->screen().ClearToEndOfLine();
    if (door_.session.ansi_caller) kit::SendRaw(door_, kAnsiClearToEol);
    // Clearing to the end of the line also wipes what the frame has to the right of the window, so
    // the repair file is shown after each row.
    ShowDisplayFileInBlocks(door_, kFrameRepairFile);
  }
  window_column_ = 1;
  window_row_ = 1;
}

// What each state does on entry and with a key; a null means nothing. The leaving and completed
// states take no keys, and kFixedAmount has no enter function because EnterAmount has already
// drawn its screen.
constexpr DebitFlow::Row DebitFlow::kStates[] = {
    {State::kNone, nullptr, nullptr},
    {State::kWelcome, &DebitFlow::EnterWelcome, &DebitFlow::OnWelcomeKey},
    {State::kLeave, &DebitFlow::EnterLeave, nullptr},
    {State::kRoutingNotice, &DebitFlow::EnterRoutingNotice, &DebitFlow::OnRoutingNoticeKey},
    {State::kName, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kAddress, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kCity, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kStateCode, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kZip, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kPhone, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kSsn, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kBirthDate, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kBankName, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kAbaNumber, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kAccountType, &DebitFlow::EnterAccountType, &DebitFlow::OnQuestionKey},
    {State::kAccountNumber, &DebitFlow::EnterQuestion, &DebitFlow::OnQuestionKey},
    {State::kAmount, &DebitFlow::EnterAmount, &DebitFlow::OnQuestionKey},
    {State::kFixedAmount, nullptr, &DebitFlow::OnFixedAmountKey},
    {State::kEditMenu, &DebitFlow::EnterEditMenu, &DebitFlow::OnEditMenuKey},
    {State::kAuthorization, &DebitFlow::EnterAuthorization, &DebitFlow::OnQuestionKey},
    {State::kCompleted, &DebitFlow::EnterCompleted, nullptr},
};

void DebitFlow::Enter(State state) {
  static_assert(kit::CoversStates(kStates, State::kCompleted));
  // Set before the enter function runs, because EnterQuestion reads it and because EnterAmount and
  // EnterCompleted call Enter again, whose state must be the one that remains.
  state_ = state;
  if (auto enter = kit::RowOf(kStates, state).enter) (this->*enter)();
}

// A key that arrives in a state without a key function is dropped.
void DebitFlow::HandleKey(uint8_t key) {
  if (auto on_key = kit::RowOf(kStates, state_).on_key) (this->*on_key)(key);
}

void DebitFlow::EnterWelcome() {
  // Decided on each entry: only ANSI callers get the framed window, since it depends on moving the
  // cursor.
  window_on_ = door_.session.ansi_caller;
  if (window_on_) {
    ShowDisplayFileInBlocks(door_, kFrameFile);
    window_column_ = 1;
    window_row_ = 1;
  }
  // Cleared here so that the questions run straight through until the edit menu turns edit mode
  // on.
  edit_mode_ = false;
  for (std::string_view line : kWelcomeLines) WindowLine(line);
  WindowLine(kWelcomeLast, false);
}

void DebitFlow::EnterLeave() {
  // Skipped after the authorization text, which turns the window off; the closing lines then
  // follow wherever the text ended.
  if (window_on_) kit::MoveCursor(door_, 1, kLeaveRow);
  for (std::string_view line : kLeaveLines) kit::SendLine(door_, line);
  session_over_ = true;
}

void DebitFlow::EnterRoutingNotice() {
  WindowClear();
  for (std::string_view line : kNoticeLines) WindowLine(line);
  WindowLine(kNoticeLast, false);
}

// The earlier answer in the form the caller may edit, with telephone and Social Security number
// formatted. States without a text to edit give an empty string.
std::string DebitFlow::StoredForShow(State state) const {
  switch (state) {
    case State::kName:
      return debit_.name;
    case State::kAddress:
      return debit_.address;
    case State::kCity:
      return debit_.city;
    case State::kStateCode:
      return debit_.state;
    case State::kZip:
      return debit_.zip;
    case State::kPhone:
      return FormatPhoneForShow(debit_.phone);
    case State::kSsn:
      return FormatSsnForShow(debit_.ssn);
    case State::kBirthDate:
      return debit_.birth_date;
    case State::kBankName:
      return debit_.bank_name;
    case State::kAbaNumber:
      return debit_.aba_number;
    case State::kAccountNumber:
      return debit_.account_number;
    default:
      return {};
  }
}

void DebitFlow::EnterQuestion() {
  const DebitQuestion& question = QuestionOf(state_);
  buffer_.max = question.max;
  // In edit mode the stored answer wins over the hand-off. On the first pass, also after going
  // back with ESC, the question starts from the hand-off setting or empty, not from what was typed
  // before.
  if (edit_mode_) {
    buffer_.text = StoredForShow(question.state);
  } else if (question.handoff != nullptr && !(config_.hand_off.*question.handoff).empty()) {
    buffer_.text = config_.hand_off.*question.handoff;
  } else {
    buffer_.text.clear();
  }
  if (question.clear_first) WindowClear();
  WindowLine(question.prompt);
  WindowLine(kAnswerStart, false);
  // Shows the prefilled text as the start of the answer and leaves the cursor at its end, where
  // EditAnswer goes on.
  WindowLine(buffer_.text, false);
}

void DebitFlow::EnterAccountType() {
  // The buffer starts with the kNoChoice character instead of empty, so an answer of one character
  // is present before any key is pressed.
  buffer_ = AnswerBuffer{std::string(1, kNoChoice), 1};
  WindowClear();
  WindowLine(kAccountTypePrompt);
  WindowLine(kAnswerStart, false);
}

void DebitFlow::EnterAmount() {
  buffer_ = AnswerBuffer{{}, width::kAmount};
  if (config_.hand_off.force_amount.empty()) {
    WindowLine(kAmountPrompt);
    WindowLine(kAnswerStart, false);
    return;
  }
  // A fixed amount is stored through the same function as a typed one, without CheckAnswer;
  // DebitDoor::PrepareSession has called CheckFixedAmount on it before the session.
  StoreAnswer(State::kAmount, AnswerBuffer{config_.hand_off.force_amount, width::kAmount}, debit_);
  WindowClear();
  WindowLine(std::string(kFixedAmountLine) + debit_.amount);
  WindowLine("");
  WindowLine(kFixedAmountLast, false);
  // Leaves kAmount for a state that only waits for ENTER or ESC, so the caller cannot type over
  // the amount.
  Enter(State::kFixedAmount);
}

// The nine lines and the prompt fill the window's ten rows exactly; one more line would make
// WindowLine clear the menu while it is being drawn.
void DebitFlow::EnterEditMenu() {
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
  // Two characters, because "10" is the longest choice.
  buffer_ = AnswerBuffer{{}, 2};
}

void DebitFlow::EnterAuthorization() {
  buffer_ = AnswerBuffer{{}, 5};
  // The text needs the whole screen. From here on WindowLine sends plain lines and WindowClear
  // does nothing, so Submit and Reject work here unchanged.
  window_on_ = false;
  auto [street, zip] = SplitAddress(config_.processor_address);
  kit::SendLine(door_, "@CLS@");
  kit::SendLine(door_,
                "@0F@      By typing agree below I(we) authorize " + std::string(kProcessorName));
  kit::SendLine(door_, "  (CLV), " + street);
  kit::SendLine(door_,
                "  " + zip + ", as agent for the merchant named above, to make debit entries to");
  for (std::string_view line : kAuthorizationMiddle) kit::SendLine(door_, line);
  kit::SendLine(door_);
  kit::SendLine(door_, "  For more information please call Clearvance, Inc.");
  kit::SendLine(door_, "  at " + config_.processor_phone + ".");
  kit::SendLine(door_);
  for (std::string_view line : kAuthorizationClose) kit::SendLine(door_, line);
  kit::SendText(door_, kAuthorizationLast);
}

// Needs no key from the caller: it stores the debit, thanks the caller and goes straight on to
// leave. An exception from the store skips the thanks.
void DebitFlow::EnterCompleted() {
  // "Completed" only once the debit is on disk.
  kit::StoreTransaction(door_, [this] { write_(debit_); });
  for (std::string_view line : kCompletedLines) kit::SendLine(door_, line);
  Enter(State::kLeave);
}

void DebitFlow::OnWelcomeKey(uint8_t key) {
  if (key == kEscape) return Enter(State::kLeave);
  if (key != kEnter) return;
  // Without a window the prompt's line is still open and must be ended first; in the window,
  // WindowLine itself moves on to the next row.
  if (!window_on_) kit::SendLine(door_);
  WindowLine("");
  Enter(State::kRoutingNotice);
}

void DebitFlow::OnRoutingNoticeKey(uint8_t key) {
  // Going back to the welcome draws the frame afresh and puts the window's cursor at its top.
  if (key == kEscape) return Enter(State::kWelcome);
  if (key != kEnter) return;
  if (!window_on_) kit::SendLine(door_);
  WindowLine("");
  Enter(State::kName);
}

void DebitFlow::OnFixedAmountKey(uint8_t key) {
  if (key == kEnter) return Enter(State::kEditMenu);
  if (key == kEscape) {
    // The account number question does not clear the window itself, so without this it would
    // appear below the fixed amount.
    WindowClear();
    Enter(State::kAccountNumber);
  }
}

void DebitFlow::OnQuestionKey(uint8_t key) {
  if (key == kEnter) return Submit();
  if (key == kEscape) {
    // ESC does nothing at the signature, where the caller must type an answer, or in edit mode,
    // where a chosen question ends with ENTER.
    if (state_ != State::kAuthorization && !edit_mode_) GoBack();
    return;
  }
  EditAnswer(door_, state_, buffer_, key);
}

void DebitFlow::GoBack() {
  // The first question returns to the notice directly, without showing the ESC mark.
  if (state_ == State::kName) return Enter(State::kRoutingNotice);
  kit::SendLine(door_, kEscapeShown);
  // The mark was sent past the window's own row count; clearing also puts row and column back to
  // the top.
  WindowClear();
  Enter(StatePlus(state_, -1));
}

// On the first pass the states are taken in order, except that the amount goes to the menu,
// stepping over kFixedAmount. In edit mode, city leads to state code, then ZIP code, then the
// menu; account type leads to account number, then the menu.
State DebitFlow::NextState() const {
  if (!edit_mode_) {
    return state_ == State::kAmount ? State::kEditMenu : StatePlus(state_, 1);
  }
  for (State chained : kEditChains) {
    if (chained == state_) return StatePlus(state_, 1);
  }
  return State::kEditMenu;
}

void DebitFlow::Submit() {
  Verdict verdict = CheckAnswer(state_, buffer_);
  // A refusal without a message only rings the bell: buffer_ is kept and the caller goes on typing
  // in the same place.
  if (!verdict.accepted && verdict.message.empty()) return kit::SendText(door_, kBell);
  if (!verdict.accepted) return Reject(verdict.message);
  StoreAnswer(state_, buffer_, debit_);
  WindowLine("");
  // Tested before NextState because the signature either completes the debit or ends the session;
  // no question follows it.
  if (state_ == State::kAuthorization) return AfterSignature();
  Enter(NextState());
}

void DebitFlow::AfterSignature() {
  // Any other answer that CheckAnswer let through aborts the transaction, and debit_ is not
  // written.
  if (buffer_.text == kAgree) return Enter(State::kCompleted);
  kit::SendLine(door_);
  kit::SendLine(door_, kAbortedLine);
  Enter(State::kLeave);
}

void DebitFlow::Reject(const std::string& message) {
  WindowLine("");
  WindowLine(std::string(kErrorColor) + message);
  // Holds the message on the screen for a second, since the window is cleared right afterwards.
  door_.host.clock->DelayMs(kMessagePauseMs);
  WindowClear();
  // Asking again rebuilds buffer_, so the caller starts from the prefilled or empty answer rather
  // than from the refused one.
  Enter(state_);
}

void DebitFlow::OnEditMenuKey(uint8_t key) {
  // There is no way back from the menu; the caller leaves it with a choice.
  if (key == kEscape) return;
  if (key != kEnter) return EditAnswer(door_, state_, buffer_, key);
  if (!CheckAnswer(state_, buffer_).accepted) return kit::SendText(door_, kBell);
  // Set from the first choice on, so that each answer returns to the menu and starts from its
  // stored text.
  edit_mode_ = true;
  WindowClear();
  ChooseFromMenu(buffer_.text);
}

void DebitFlow::ChooseFromMenu(std::string_view choice) {
  // Handled before the table so that the caller sees the aborting line before the door closes.
  if (choice == kAbortChoice) {
    WindowLine(kAbortingLine);
    return Enter(State::kLeave);
  }
  for (const MenuChoice& item : kMenuChoices) {
    if (item.key == choice) return Enter(item.state);
  }
  // A choice without a row draws the menu again with an empty buffer.
  Enter(State::kEditMenu);
}

}  // namespace pyxpl
