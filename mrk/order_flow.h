#ifndef MRK_ORDER_FLOW_H_
#define MRK_ORDER_FLOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/caller_flow.h"
#include "mrk/cart.h"
#include "mrk/catalog.h"
#include "mrk/customer_account.h"
#include "mrk/order_config.h"

namespace kit {
class Door;
}

namespace mrk {

// The states of the order entry door. Each shows its screen on entry and handles its keys in
// one handler (the flow's table of states). The customer questions follow each other: the next
// adds 1, going back subtracts 1, so their order is fixed.
enum class State : int16_t {
  kNone = 0,
  kStart = 1,
  kQuit = 2,
  kMainMenu = 3,  // or the cart, when it holds purchases
  kCategoryList = 4,
  kItemList = 5,
  kItemDetail = 6,
  kName = 7,
  kCountry = 8,
  kTaxResidency = 9,
  kAddress1 = 10,
  kAddress2 = 11,
  kCity = 12,
  kStateCode = 13,
  kZip = 14,
  kPhone = 15,
  kAddToCart = 16,
  kQuantity = 17,
  kRemoveLine = 18,
  kCheckout = 19,
  kReceiptProtocol = 20,
  kReceiptDone = 21,
  kPaymentMethod = 22,  // the last state
};

// How a receipt download ended. A receiver that skipped the file (one of that name was there
// already, say) did not take it.
enum class ReceiptResult { kSent, kFailed, kSkipped };

// Sends the receipt file by the protocol of a menu key (A, X, K, Y, G, Z).
using ReceiptSender = std::function<ReceiptResult(char protocol, const std::string& file_name)>;

// The order entry door's flow: the customer questions, browsing the catalog, the cart, the
// checkout through a payment door and the receipt. Every key goes to HandleKey.
class OrderFlow : public kit::CallerFlow {
 public:
  // door and config must outlive the flow.
  OrderFlow(kit::Door& door, const OrderConfig& config);

  void Start() override { Enter(State::kStart); }
  void HandleKey(uint8_t key) override;
  bool Finished() const override { return quit_; }

  // Makes the state current, prepares the answer and shows the state's screen or prompt.
  void Enter(State state);
  State state() const { return state_; }
  // The caller's answer so far (the kit's field editor holds it).
  const std::string& answer() const;
  CustomerAccount& account() { return account_; }
  Cart& cart() { return cart_; }
  Catalog* catalog() { return catalog_.get(); }
  void set_receipt_sender(ReceiptSender sender) { send_receipt_ = std::move(sender); }

  // The lines a display file shows for one of its lines: "@TITLE@" and "@CUSTINFO@" filled in.
  std::vector<std::string> ExpandDisplayLine(const std::string& line) const override;

 private:
  using Row = kit::FlowState<OrderFlow, State>;
  // The row of each state, in the order of the states.
  static const Row kStates[];

  bool DisplayFileExists(std::string_view name);
  std::vector<std::string> CustomerBlock() const;
  Charges CurrentCharges() const;
  void LoadTheCatalog();
  // A menu's answer: letters (upper-cased), digits and "@"; its first character is the choice.
  void TakeMenuAnswer();

  // Session and browsing states.
  void EnterStart();
  void EnterQuit();
  void EnterMainMenu();
  void ShowCart();
  void EnterCategoryList();
  void EnterItemList();
  void EnterItemDetail();
  void EnterAddToCart();
  void EnterQuantity();
  void EnterRemoveLine();
  void OnMenuKey(uint8_t key);  // the main menu (or cart), the category list, the item list
  void ActOnMainMenu(char choice);
  void ActOnCategoryList(char choice);
  void ActOnItemList(char choice);
  void OnItemDetailKey(uint8_t key);
  void OnAddToCartKey(uint8_t key);
  void OnNumberKey(uint8_t key);  // the quantity and the line to remove

  // Customer questions (order_flow_questions.cc).
  void EnterQuestion();
  void ShowIntroduction();
  void OnQuestionKey(uint8_t key);
  void OnTaxResidencyKey(uint8_t key);
  void StoreAnswer(State state);
  State PreviousQuestion() const;
  // Y and N toggling "Yes" and "No" (tax question and item detail).
  bool YesNoKey(uint8_t key);

  // Checkout and receipt (order_flow_checkout.cc).
  void EnterPaymentMethod();
  void OnPaymentMethodKey(uint8_t key);
  void EnterCheckout();
  void OnCheckoutKey(uint8_t key);
  void EnterReceiptProtocol();
  void OnReceiptProtocolKey(uint8_t key);
  void EnterReceiptDone();
  void OnReceiptDoneKey(uint8_t key);
  void DeleteReceipt();
  bool LocalMode() const;

  kit::Door& door_;
  const OrderConfig& config_;
  State state_ = State::kNone;
  CustomerAccount account_;
  Cart cart_;
  std::unique_ptr<Catalog> catalog_;
  uint8_t quantity_ = 1;
  bool quit_ = false;
  ReceiptSender send_receipt_;
};

}  // namespace mrk

#endif  // MRK_ORDER_FLOW_H_
