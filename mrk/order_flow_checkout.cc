// Checkout and the receipt download of the order entry door.
#include <string>

#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "mrk/order_flow.h"
#include "mrk/payment_door.h"
#include "platform/files.h"
#include "platform/letter_case.h"

namespace mrk {

namespace {

constexpr std::string_view kPaymentMenu[] = {
    "@0E@Please pick a method of payment:",
    "",
    "@07@[@0F@1@07@]@0F@ Pay online with your bank account.",
    "@07@[@0F@Q@07@]@0F@ Quit to Main Menu.",
    "",
};
constexpr char kBankAccount = '1';
// The field takes all ten digits, but kBankAccount is the one digit with a meaning: "5" and ENTER
// lead back to the main menu just as Q does.
constexpr std::string_view kPaymentKeys = "0123456789Q";

constexpr std::string_view kProtocolMenu[] = {
    "",
    "@0F@Please select a transfer protocol to download your receipt with:",
    "",
    "@07@(@0F@A@07@) @0F@ASCII",
    "@07@(@0F@X@07@) @0F@Xmodem",
    "@07@(@0F@K@07@) @0F@Xmodem-1K",
    "@07@(@0F@Y@07@) @0F@Ymodem",
    "@07@(@0F@G@07@) @0F@Ymodem-G",
    "@07@(@0F@Z@07@) @0F@Zmodem",
    "",
    "@07@(@0F@Q@07@) @0F@Quit- No download of receipt.",
    "",
};

// A transfer protocol of the receipt menu and its start line.
struct ReceiptProtocol {
  char key;
  std::string_view start_line;
};
constexpr ReceiptProtocol kProtocols[] = {
    {'A', "@0B@Begin ASCII download..."},     {'X', "@0B@Begin Xmodem download..."},
    {'K', "@0B@Begin Xmodem-1K download..."}, {'Y', "@0B@Begin Ymodem download..."},
    {'G', "@0B@Begin Ymodem-G download..."},  {'Z', "@0B@Begin Zmodem download..."},
};
constexpr char kNoDownload = 'Q';
// Each key here except Q needs a row in kProtocols. OnReceiptProtocolKey uses the row without a
// null check, so a key added here alone would crash it.
constexpr std::string_view kReceiptKeys = "AXKYGZQ";

constexpr std::string_view kPressEnter = "@0E@Press @0F@[ENTER]@0E@ to continue...";
constexpr std::string_view kPressAnyKey = "Press any key to continue...";
// A receiver that skips the file (it has one of that name) keeps the receipt from arriving.
constexpr std::string_view kReceiptSkipped =
    "@0C@Your transfer program skipped the receipt (is a file of that name there already?).";

// The protocol menu's answer: the protocol keys and Q, upper-cased; its first character counts.
void TakeReceiptAnswer(kit::Door& door) {
  // Begins a new, empty field, so whatever answer() held before is gone after this call.
  kit::TakeField(
      door, "", kit::kLongestAnswer, {}, kit::FieldKind::kKeyField,
      {.may_submit_empty = true, .escape = kit::EscapeRule::kIgnore, .keys = kReceiptKeys});
}

// Returns a pointer into the constant table, or null for a key without a row, such as Q.
const ReceiptProtocol* ProtocolOf(char key) {
  for (const ReceiptProtocol& protocol : kProtocols) {
    if (protocol.key == key) return &protocol;
  }
  return nullptr;
}

}  // namespace

// Port number 0 means there is no line to send a file over, so the receipt states offer no
// download then.
bool OrderFlow::LocalMode() const { return door_.port_choice.port_number == 0; }

void OrderFlow::EnterPaymentMethod() {
  kit::TakeField(
      door_, "", 1, {}, kit::FieldKind::kKeyField,
      {.may_submit_empty = true, .escape = kit::EscapeRule::kIgnore, .keys = kPaymentKeys});
  kit::SendText(door_, "@CLS@");
  for (std::string_view line : kPaymentMenu) kit::SendLine(door_, line);
  kit::SendText(door_, "@0E@Please select one: @0F@");
}

void OrderFlow::OnPaymentMethodKey(uint8_t key) {
  if (kit::EditKey(door_, key) != kit::EditResult::kSubmit || answer().empty()) return;
  kit::SendLine(door_);
  // The answer is one character at most, so "1" runs the checkout and every other accepted key
  // goes back to the main menu with the cart untouched.
  Enter(answer()[0] == kBankAccount ? State::kCheckout : State::kMainMenu);
}

void OrderFlow::EnterCheckout() {
  kit::SendLine(door_);
  // The catalog goes in as the owning pointer itself, not as a plain Catalog pointer, so the
  // payment run can unload the catalog and load it again.
  Checkout checkout{door_, config_, cart_, account_, catalog_};
  // When the run reports no payment, the state stays kCheckout and OnCheckoutKey waits for ENTER.
  // After a payment the receipt state is entered from inside this entry handler, so nothing that
  // relies on kCheckout may follow this line.
  if (RunPaymentDoor(checkout)) Enter(State::kReceiptProtocol);
}

void OrderFlow::OnCheckoutKey(uint8_t key) {
  if (key == kit::key::kEnter) Enter(State::kMainMenu);
}

void OrderFlow::DeleteReceipt() {
  RemoveCustomerFile(door_, ReceiptName(door_.session.node_number));
}

void OrderFlow::EnterReceiptProtocol() {
  // In local mode no field is started, because OnReceiptProtocolKey then takes any key without the
  // field editor. Both methods must make the same LocalMode test.
  if (LocalMode()) {
    kit::SendText(door_, kPressAnyKey);
    return;
  }
  TakeReceiptAnswer(door_);
  for (std::string_view line : kProtocolMenu) kit::SendLine(door_, line);
  kit::SendText(door_, "@0F@Select One: @0E@");
}

void OrderFlow::OnReceiptProtocolKey(uint8_t key) {
  if (LocalMode()) {
    kit::SendLine(door_);
    DeleteReceipt();
    Enter(State::kMainMenu);
    return;
  }
  if (kit::EditKey(door_, key) != kit::EditResult::kSubmit) return;
  // ENTER without a choice draws the menu again and leaves the receipt in place.
  if (answer().empty()) {
    Enter(State::kReceiptProtocol);
    return;
  }
  kit::SendLine(door_);
  // The choice is copied first because TakeReceiptAnswer empties the field it is read from.
  char choice = answer()[0];
  TakeReceiptAnswer(door_);
  if (choice == kNoDownload) {
    DeleteReceipt();
    Enter(State::kMainMenu);
    return;
  }
  kit::SendLine(door_);
  // The row exists here: the field lets in the kReceiptKeys characters, the empty answer and Q
  // have returned above, and the six left are in kProtocols.
  kit::SendLine(door_, ProtocolOf(choice)->start_line);
  std::string name = ReceiptName(door_.session.node_number);
  // With no sender set, the download counts as failed, so the receipt stays and the menu returns.
  ReceiptResult result = send_receipt_ ? send_receipt_(choice, name) : ReceiptResult::kFailed;
  kit::SendLine(door_);
  // The receipt is deleted after a completed transfer. A failed or skipped one keeps it for
  // another try, and Q is the way out of that loop, deleting it too.
  if (result == ReceiptResult::kSent) {
    kit::SendLine(door_, "Transfer Successful...");
    DeleteReceipt();
    Enter(State::kReceiptDone);
  } else {
    if (result == ReceiptResult::kSkipped) kit::SendLine(door_, kReceiptSkipped);
    kit::SendLine(door_, "Transfer UNSUCCESSFUL...");
    Enter(State::kReceiptProtocol);
  }
}

void OrderFlow::EnterReceiptDone() { kit::SendText(door_, kPressEnter); }

void OrderFlow::OnReceiptDoneKey(uint8_t key) {
  if (key == kit::key::kEnter) Enter(State::kMainMenu);
}

}  // namespace mrk
