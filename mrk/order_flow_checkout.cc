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

constexpr std::string_view kPressEnter = "@0E@Press @0F@[ENTER]@0E@ to continue...";
constexpr std::string_view kPressAnyKey = "Press any key to continue...";
// A receiver that skips the file (it has one of that name) keeps the receipt from arriving.
constexpr std::string_view kReceiptSkipped =
    "@0C@Your transfer program skipped the receipt (is a file of that name there already?).";

char Upper(uint8_t key) { return platform::Upper(static_cast<char>(key)); }

const ReceiptProtocol* ProtocolOf(char key) {
  for (const ReceiptProtocol& protocol : kProtocols) {
    if (protocol.key == key) return &protocol;
  }
  return nullptr;
}

}  // namespace

bool OrderFlow::LocalMode() const { return door_.port_choice.port_number == 0; }

void OrderFlow::ShowPaymentMethod() {
  answer_.clear();
  Put("@CLS@");
  for (std::string_view line : kPaymentMenu) Line(line);
  Put("@0E@Please select one: @0F@");
}

void OrderFlow::PaymentMethodKey(uint8_t key) {
  char c = Upper(key);
  if (platform::IsDigit(c) || c == 'Q') {
    if (answer_.empty()) {
      answer_ = std::string(1, c);
      Put(answer_);
    }
    return;
  }
  if (key == kit::key::kBackspace) {
    if (!answer_.empty()) {
      answer_.clear();
      kit::EraseBack(door_, 1);
    }
    return;
  }
  if (key != kit::key::kEnter || answer_.empty()) return;
  Line();
  ShowState(answer_[0] == kBankAccount ? OrderState::kCheckout : OrderState::kMainMenu);
}

void OrderFlow::ShowCheckout() {
  Line();
  Checkout checkout{door_, config_, cart_, account_, catalog_};
  if (RunPaymentDoor(checkout)) ShowState(OrderState::kReceiptProtocol);
}

void OrderFlow::CheckoutKey(uint8_t key) {
  if (key == kit::key::kEnter) ShowState(OrderState::kMainMenu);
}

void OrderFlow::DeleteReceipt() {
  RemoveCustomerFile(door_, ReceiptName(door_.session.node_number));
}

void OrderFlow::ShowReceiptProtocol() {
  if (LocalMode()) {
    Put(kPressAnyKey);
    return;
  }
  answer_.clear();
  for (std::string_view line : kProtocolMenu) Line(line);
  Put("@0F@Select One: @0E@");
}

void OrderFlow::ReceiptProtocolKey(uint8_t key) {
  if (LocalMode()) {
    Line();
    DeleteReceipt();
    ShowState(OrderState::kMainMenu);
    return;
  }
  char c = Upper(key);
  if (c == kNoDownload || ProtocolOf(c) != nullptr) {
    answer_ += c;
    Put(std::string(1, c));
    return;
  }
  if (key == kit::key::kBackspace) {
    EraseLastAnswerCharacter();
    return;
  }
  if (key != kit::key::kEnter) return;
  if (answer_.empty()) {
    ShowState(OrderState::kReceiptProtocol);
    return;
  }
  Line();
  char choice = answer_[0];
  answer_.clear();
  if (choice == kNoDownload) {
    DeleteReceipt();
    ShowState(OrderState::kMainMenu);
    return;
  }
  Line();
  Line(ProtocolOf(choice)->start_line);
  std::string name = ReceiptName(door_.session.node_number);
  ReceiptResult result = send_receipt_ ? send_receipt_(choice, name) : ReceiptResult::kFailed;
  Line();
  if (result == ReceiptResult::kSent) {
    Line("Transfer Successful...");
    DeleteReceipt();
    ShowState(OrderState::kReceiptDone);
  } else {
    if (result == ReceiptResult::kSkipped) Line(kReceiptSkipped);
    Line("Transfer UNSUCCESSFUL...");
    ShowState(OrderState::kReceiptProtocol);
  }
}

void OrderFlow::ShowReceiptDone() { Put(kPressEnter); }

void OrderFlow::ReceiptDoneKey(uint8_t key) {
  if (key == kit::key::kEnter) ShowState(OrderState::kMainMenu);
}

}  // namespace mrk
