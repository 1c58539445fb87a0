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
// one handler. The customer questions follow each other: the next adds 1, going back subtracts
// 1, so their numbers stay as they are.
enum class OrderState : int16_t {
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
  kPaymentMethod = 22,
};

// One of the customer questions (defined with the table of questions).
struct AccountQuestion;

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

  // Records the state, prepares the answer and shows the state's screen or prompt.
  void Start() override { ShowState(OrderState::kStart); }
  void HandleKey(uint8_t key) override;
  bool Finished() const override { return quit_; }

  void ShowState(OrderState state);
  OrderState state() const { return state_; }
  const std::string& answer() const { return answer_; }
  CustomerAccount& account() { return account_; }
  Cart& cart() { return cart_; }
  Catalog* catalog() { return catalog_.get(); }
  void set_receipt_sender(ReceiptSender sender) { send_receipt_ = std::move(sender); }

  // The lines a display file shows for one of its lines: "@TITLE@" and "@CUSTINFO@" filled in.
  std::vector<std::string> ExpandDisplayLine(const std::string& line) const override;

 private:
  using KeyHandler = void (OrderFlow::*)(uint8_t);
  struct StateEntry;
  static const StateEntry* EntryOf(OrderState state);

  // Output.
  void Put(std::string_view text);
  // Backspace in a typed answer: the last character goes from the answer and the screens.
  void EraseLastAnswerCharacter();
  void Line(std::string_view text = {});
  bool DisplayFileExists(std::string_view name);
  std::vector<std::string> CustomerBlock() const;
  Charges CurrentCharges() const;
  void LoadTheCatalog();

  // Session and browsing states.
  void ShowStart();
  void ShowQuit();
  void ShowMainMenu();
  void ShowCart();
  void ShowCategoryList();
  void ShowItemList();
  void ShowItemDetail();
  void ShowAddToCart();
  void ShowQuantity();
  void ShowRemoveLine();
  void MenuKey(uint8_t key);
  void ActOnMainMenu(char choice);
  void ActOnCategoryList(char choice);
  void ActOnItemList(char choice);
  void ItemDetailKey(uint8_t key);
  void AddToCartKey(uint8_t key);
  void NumberKey(uint8_t key);
  void IgnoreKey(uint8_t) {}

  // Customer questions (order_flow_questions.cc).
  void ShowQuestion(OrderState state);
  void ShowIntroduction();
  void QuestionKey(uint8_t key);
  void TaxKey(uint8_t key);
  void StoreAnswer(OrderState state);
  OrderState PreviousQuestion() const;
  // Y and N toggling "Yes" and "No" (tax question and item detail).
  bool YesNoKey(uint8_t key);

  // Checkout and receipt (order_flow_checkout.cc).
  void ShowPaymentMethod();
  void PaymentMethodKey(uint8_t key);
  void ShowCheckout();
  void CheckoutKey(uint8_t key);
  void ShowReceiptProtocol();
  void ReceiptProtocolKey(uint8_t key);
  void ShowReceiptDone();
  void ReceiptDoneKey(uint8_t key);
  void DeleteReceipt();
  bool LocalMode() const;

  kit::Door& door_;
  const OrderConfig& config_;
  OrderState state_ = OrderState::kNone;
  std::string answer_;
  uint8_t max_answer_ = 0;
  CustomerAccount account_;
  Cart cart_;
  std::unique_ptr<Catalog> catalog_;
  uint8_t quantity_ = 1;
  bool quit_ = false;
  ReceiptSender send_receipt_;
};

}  // namespace mrk

#endif  // MRK_ORDER_FLOW_H_
