#include "mrk/order_flow.h"

#include <array>

#include "kit/display_file.h"
#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/text.h"
#include "mrk/receipt.h"

namespace mrk {

namespace {

constexpr char kStartMark = static_cast<char>(254);
constexpr std::string_view kVersionLine = " MRK 1.08";
constexpr std::string_view kReturningToBbs = "@0B@...Returning to BBS...";

constexpr std::string_view kHelloDisplay = "HELLO";
constexpr std::string_view kMainMenuDisplay = "MAINMENU";
constexpr std::string_view kCategoryListDisplay = "CATLIST";
constexpr std::string_view kItemListDisplayPrefix = "CAT";

constexpr std::string_view kTitleMarker = "@TITLE@";
constexpr std::string_view kCustInfoMarker = "@CUSTINFO@";
constexpr size_t kTitleField = 50;

constexpr std::string_view kPressEnter = "@0E@Press @0F@[ENTER]@0E@ to continue...";

// Menu lines of the main menu with an empty cart.
constexpr std::string_view kMainMenuLines[] = {
    "@07@[@0F@B@07@]@0F@rowse/Order From Catalog",
    "@07@[@0F@E@07@]@0F@dit Customer Information",
    "@07@[@0F@Q@07@]@0F@uit to BBS",
};

constexpr std::string_view kOverLimitLines[] = {
    "@0C@Error: Single transaction cannot exceed $9999.99, try purchasing a",
    "       smaller quantity multiple times.",
};
constexpr std::string_view kCartFullLines[] = {
    "@0C@Error: Transaction limit per single session is 99.  Complete",
    "       this session and start another to make more transactions.",
};
constexpr std::string_view kNotAccepted = "       Transaction NOT accepted.";

constexpr size_t kCartBarWidth = 45;
constexpr size_t kTotalIndent = 61;
constexpr uint8_t kMaxNumberDigits = 2;
constexpr size_t kDescriptionIndent = 7;
constexpr int kItemListHeadingLines = 5;

bool IsDigit(uint8_t key) { return key >= '0' && key <= '9'; }
bool IsLetter(uint8_t key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }
char Upper(uint8_t key) { return kit::UpperCase(std::string(1, static_cast<char>(key)))[0]; }

// Blanks that line up names after "[i] " for numbers of up to three digits.
std::string NumberGap(size_t i) {
  size_t digits = std::to_string(i).size();
  return std::string(digits < 3 ? 3 - digits : 0, ' ');
}

std::string EntryRow(size_t i, std::string_view name) {
  return "@07@[@0F@" + std::to_string(i) + "@07@] @0F@" + NumberGap(i) + std::string(name);
}

}  // namespace

struct OrderFlow::StateEntry {
  OrderState state;
  void (OrderFlow::*show)();
  KeyHandler key;
};

namespace {
// Question states are shown through ShowQuestion; this marks them in the table.
constexpr void (OrderFlow::*kQuestion)() = nullptr;
}  // namespace

const OrderFlow::StateEntry* OrderFlow::EntryOf(OrderState state) {
  static const StateEntry kStates[] = {
      {OrderState::kStart, &OrderFlow::ShowStart, &OrderFlow::IgnoreKey},
      {OrderState::kQuit, &OrderFlow::ShowQuit, &OrderFlow::IgnoreKey},
      {OrderState::kMainMenu, &OrderFlow::ShowMainMenu, &OrderFlow::MenuKey},
      {OrderState::kCategoryList, &OrderFlow::ShowCategoryList, &OrderFlow::MenuKey},
      {OrderState::kItemList, &OrderFlow::ShowItemList, &OrderFlow::MenuKey},
      {OrderState::kItemDetail, &OrderFlow::ShowItemDetail, &OrderFlow::ItemDetailKey},
      {OrderState::kName, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kCountry, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kTaxResidency, kQuestion, &OrderFlow::TaxKey},
      {OrderState::kAddress1, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kAddress2, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kCity, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kStateCode, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kZip, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kPhone, kQuestion, &OrderFlow::QuestionKey},
      {OrderState::kAddToCart, &OrderFlow::ShowAddToCart, &OrderFlow::AddToCartKey},
      {OrderState::kQuantity, &OrderFlow::ShowQuantity, &OrderFlow::NumberKey},
      {OrderState::kRemoveLine, &OrderFlow::ShowRemoveLine, &OrderFlow::NumberKey},
      {OrderState::kCheckout, &OrderFlow::ShowCheckout, &OrderFlow::CheckoutKey},
      {OrderState::kReceiptProtocol, &OrderFlow::ShowReceiptProtocol,
       &OrderFlow::ReceiptProtocolKey},
      {OrderState::kReceiptDone, &OrderFlow::ShowReceiptDone, &OrderFlow::ReceiptDoneKey},
      {OrderState::kPaymentMethod, &OrderFlow::ShowPaymentMethod, &OrderFlow::PaymentMethodKey},
  };
  for (const StateEntry& entry : kStates) {
    if (entry.state == state) return &entry;
  }
  return nullptr;
}

OrderFlow::OrderFlow(kit::Door& door, const OrderConfig& config) : door_(door), config_(config) {}

void OrderFlow::ShowState(OrderState state) {
  state_ = state;
  const StateEntry* entry = EntryOf(state);
  if (entry == nullptr) return;
  if (entry->show == kQuestion) {
    ShowQuestion(state);
  } else {
    (this->*entry->show)();
  }
}

void OrderFlow::HandleKey(uint8_t key) {
  const StateEntry* entry = EntryOf(state_);
  if (entry != nullptr) (this->*entry->key)(key);
}

void OrderFlow::Put(std::string_view text) { kit::SendText(door_, text); }
void OrderFlow::Line(std::string_view text) { kit::SendLine(door_, text); }

bool OrderFlow::DisplayFileExists(std::string_view name) {
  return !kit::FindDisplayFile(door_, name).empty();
}

std::vector<std::string> OrderFlow::CustomerBlock() const {
  std::vector<std::string> block;
  block.push_back(account_.name + " (BBS: " + door_.session.user_name + ")");
  block.push_back(account_.address1);
  if (!account_.address2.empty()) block.push_back(account_.address2);
  std::string country = CountrySuffix(account_);
  block.push_back(account_.city + ", " + account_.state + " " + account_.zip + " " +
                  (country.empty() ? std::string() : country.substr(1)));
  block.push_back(account_.phone);
  return block;
}

std::vector<std::string> OrderFlow::ExpandDisplayLine(const std::string& line) const {
  size_t custinfo = kit::FindMarker(line, kCustInfoMarker);
  if (custinfo != std::string::npos) {
    std::vector<std::string> block = CustomerBlock();
    for (std::string& shown : block) shown.insert(0, custinfo, ' ');
    return block;
  }
  std::string shown = line;
  size_t title = kit::FindMarker(shown, kTitleMarker);
  if (title != std::string::npos) {
    const std::string& text = config_.mrk_title;
    size_t before = text.size() < kTitleField ? (kTitleField - text.size()) / 2 : 0;
    std::string centred = std::string(before, ' ') + text;
    PadTo(centred, kTitleField);
    shown.replace(title, kTitleMarker.size(), centred);
  }
  return {shown};
}

Charges OrderFlow::CurrentCharges() const {
  const OrderConfig& config = config_;
  return Charges{config.mrk_tax_rate, config.mrk_ship_flat, config.mrk_ship_pound,
                 account_.tax_resident};
}

void OrderFlow::LoadTheCatalog() {
  catalog_ = LoadCatalog(*door_.host.files, [this](std::string_view text) { door_.LogLine(text); });
}

void OrderFlow::ShowStart() {
  Line(std::string(1, kStartMark) + std::string(kVersionLine));
  LoadTheCatalog();
  if (DisplayFileExists(kHelloDisplay)) kit::ShowDisplayFile(door_, kHelloDisplay, this);
  ShowState(OrderState::kName);
}

void OrderFlow::ShowQuit() {
  Line(kReturningToBbs);
  quit_ = true;
}

void OrderFlow::ShowMainMenu() {
  answer_.clear();
  if (!cart_.Empty()) {
    ShowCart();
    return;
  }
  if (DisplayFileExists(kMainMenuDisplay)) {
    kit::ShowDisplayFile(door_, kMainMenuDisplay, this);
    return;
  }
  Put("@CLS@");
  Line("@0F@" + config_.mrk_title);
  Line("@0B@Main Menu");
  Line();
  Line("@0E@Customer: @0F@");
  for (const std::string& line : CustomerBlock()) Line(line);
  Line();
  for (std::string_view line : kMainMenuLines) Line(line);
  Line();
  Put("@0B@Enter Command: @0F@");
}

void OrderFlow::ShowCart() {
  std::string who = account_.name + " (BBS: " + door_.session.user_name + ")";
  PadTo(who, kCustomerColumn);
  Put("@CLS@@0E@");
  Line(who + "@07@Date: @0F@" + ShortDate(door_.host.clock->Now()) + "@0E@");
  Line(account_.address1);
  if (!account_.address2.empty()) Line(account_.address2);
  Line(account_.city + ", " + account_.state + " " + account_.zip + " " + CountrySuffix(account_));
  Line(account_.phone);
  Line("@07@" + DoubleLine(kCartBarWidth) + CartHeader());
  Put("@0F@");
  for (uint16_t n = 1; n < cart_.next_line(); ++n) {
    if (cart_.Line(n).active) Line(CartRow(n, cart_.Line(n)));
  }
  Line("@07@" + DoubleLine(kReceiptWidth));
  Line(std::string(kTotalIndent, ' ') + "@0F@Total: @0B@" + DollarTotal(cart_.Total()));
  Put("@0E@Menu: [@0F@B@0E@]rowse Catalog, [@0F@E@0E@]dit Customer Information,");
  Line(" [@0F@R@0E@]emove an Item");
  Line(
      "@0B@      [@0F@C@0B@]omplete Transactions@0E@, [@0F@Q@0E@]uit to BBS (Abandon "
      "Transactions)");
  Put("@0F@ ===> Enter Command: @0E@");
}

void OrderFlow::ShowCategoryList() {
  answer_.clear();
  if (DisplayFileExists(kCategoryListDisplay)) {
    kit::ShowDisplayFile(door_, kCategoryListDisplay, this);
    return;
  }
  Put("@CLS@");
  Line("@0E@Available Categories:");
  Line();
  if (catalog_->CategoryCount() == 0) {
    Line("@0F@There are no categories available.");
  }
  for (size_t i = 1; i <= catalog_->CategoryCount(); ++i) {
    const CatalogCategory& category = catalog_->categories[i - 1];
    Line(EntryRow(i, category.Name()));
    for (size_t d = 1; d < kCatalogTextCount; ++d) {
      Put("@03@");
      if (!category.Text(d).empty()) {
        Line(NumberGap(i) + std::string(kDescriptionIndent, ' ') + category.Text(d));
      }
    }
  }
  Line();
  Line("@07@[@0F@Q@07@]@0F@uit to Main Menu");
  Line();
  Put("@0B@Please Select a Category: @0F@");
}

void OrderFlow::ShowItemList() {
  answer_.clear();
  size_t index = static_cast<size_t>(catalog_->current_category);
  std::string display = std::string(kItemListDisplayPrefix) + std::to_string(index);
  if (DisplayFileExists(display)) {
    kit::ShowDisplayFile(door_, display, this);
    return;
  }
  const CatalogCategory& category = catalog_->categories[index];
  Put("@CLS@");
  Line("@0F@Category: @0E@" + category.Name());
  Line();
  Line("@0E@Available Items:");
  Line();
  int count = kItemListHeadingLines;
  bool non_stop = false;
  // The page pause when the page is full; false when the caller stopped the listing.
  auto page_room = [&]() {
    if (non_stop || count < door_.session.page_length) return true;
    kit::PageAnswer answer = kit::AskPageMore(door_);
    count = 1;
    if (answer == kit::PageAnswer::kNonStop) non_stop = true;
    return answer != kit::PageAnswer::kStop;
  };
  for (size_t i = 1; i <= category.ItemCount(); ++i) {
    const CatalogItem& item = category.items[i - 1];
    if (!page_room()) break;
    Line(EntryRow(i, item.Name()) + " ($" + FormatAmount(item.Price()) + ")");
    ++count;
    if (!page_room()) break;
    bool stopped = false;
    for (size_t d = 1; d < kCatalogTextCount && !stopped; ++d) {
      Put("@03@");
      if (item.Text(d).empty()) continue;
      Line(NumberGap(i) + std::string(kDescriptionIndent, ' ') + item.Text(d));
      ++count;
      stopped = !page_room();
    }
    if (stopped) break;
  }
  Line();
  Line("@07@[@0F@Q@07@]@0F@uit to Category Menu");
  Line();
  Put("@0B@Please Select an Item: @0F@");
}

void OrderFlow::ShowItemDetail() {
  answer_.clear();
  const CatalogCategory& category = catalog_->categories[catalog_->current_category];
  const CatalogItem& item = category.items[category.current_item];
  const OrderConfig& config = config_;
  Put("@CLS@");
  Line("@0F@         Category : @0B@" + category.Name());
  Line("@0F@        Item Name : @0B@" + item.Name());
  Line("@0F@            Price : @0B@$" + FormatAmount(item.Price()));
  Line("@0F@           Weight : @0B@" + FormatAmount(item.Weight()) + " lbs.");
  if (item.Taxable() && account_.tax_resident) {
    Line("@0F@Sales Tax Applies : @0E@" + FormatAmount(config.mrk_tax_rate) + "%");
  }
  if (item.Shipped()) {
    Line("@0F@ Shipping Applies : @0E@$" + FormatAmount(config.mrk_ship_flat) + " + $" +
         FormatAmount(config.mrk_ship_pound) + " per pound");
  }
  Line();
  Line("@0E@Long Description...");
  for (size_t d = 1; d < kCatalogTextCount; ++d) {
    Put("@0F@");
    if (!item.Text(d).empty()) Line(item.Text(d));
  }
  Line();
  Put("@0E@Do you wish to purchase this item? @0F@");
}

void OrderFlow::ItemDetailKey(uint8_t key) {
  if (YesNoKey(key) || key != kit::key::kEnter) return;
  Line();
  if (answer_ != "Y") {
    ShowState(OrderState::kItemList);
    return;
  }
  const CatalogCategory& category = catalog_->categories[catalog_->current_category];
  if (category.items[category.current_item].AskQuantity()) {
    ShowState(OrderState::kQuantity);
    return;
  }
  quantity_ = 1;
  ShowState(OrderState::kAddToCart);
}

void OrderFlow::ShowAddToCart() {
  uint16_t category_index = static_cast<uint16_t>(catalog_->current_category);
  CatalogCategory& category = catalog_->categories[category_index];
  uint16_t item_index = static_cast<uint16_t>(category.current_item);
  CartLine& line = cart_.Scratch();
  line = CartLine{};
  line.quantity = quantity_;
  line.category_index = category_index;
  line.item_index = item_index;
  line.item_name = category.items[item_index].Name();
  line.unit_price = category.items[item_index].Price();
  LineAmounts amounts =
      ComputeLineTotal(*catalog_, CurrentCharges(), item_index, category_index, quantity_);
  line.line_total = amounts.line_total;
  line.tax = amounts.tax;
  line.shipping = amounts.shipping;
  line.active = true;
  double total = line.line_total;
  AddResult result = cart_.AddScratch();
  Line();
  if (result == AddResult::kAccepted) {
    Line("@0E@Item Total: @0B@$" + FormatAmount(total));
  } else {
    const auto& lines = result == AddResult::kOverLineLimit ? kOverLimitLines : kCartFullLines;
    for (std::string_view text : lines) Line(text);
    Line(kNotAccepted);
  }
  Line();
  Put(kPressEnter);
}

void OrderFlow::AddToCartKey(uint8_t key) {
  if (key == kit::key::kEnter) ShowState(OrderState::kItemList);
}

void OrderFlow::ShowQuantity() {
  answer_.clear();
  Line();
  Put("@0E@Quantity? @0F@");
}

void OrderFlow::ShowRemoveLine() {
  answer_.clear();
  Line();
  Put("@07@Enter Transaction Number to Remove: @0F@");
}

// Takes back the last character of the answer, on the caller's screen too.
void OrderFlow::EraseLastAnswerCharacter() {
  if (answer_.empty()) return;
  answer_.pop_back();
  kit::EraseBack(door_, 1);
}

// The quantity and the line to remove: up to two digits.
void OrderFlow::NumberKey(uint8_t key) {
  if (IsDigit(key)) {
    if (answer_.size() < kMaxNumberDigits) {
      answer_ += static_cast<char>(key);
      Put(std::string(1, static_cast<char>(key)));
    }
    return;
  }
  if (key == kit::key::kBackspace) {
    EraseLastAnswerCharacter();
    return;
  }
  if (key != kit::key::kEnter || answer_.empty()) return;
  Line();
  int value = kit::ParseInteger(answer_);
  if (state_ == OrderState::kRemoveLine) {
    if (value >= 1 && value < cart_.next_line()) cart_.RemoveLine(static_cast<uint16_t>(value));
    ShowState(OrderState::kMainMenu);
    return;
  }
  if (value == 0) {
    ShowState(OrderState::kItemDetail);
    return;
  }
  quantity_ = static_cast<uint8_t>(value);
  ShowState(OrderState::kAddToCart);
}

// The main menu (or cart), the category list and the item list.
void OrderFlow::MenuKey(uint8_t key) {
  if (IsDigit(key) || IsLetter(key) || key == '@') {
    char c = Upper(key);
    answer_ += c;
    Put(std::string(1, c));
    return;
  }
  if (key == kit::key::kBackspace) {
    EraseLastAnswerCharacter();
    return;
  }
  if (key != kit::key::kEnter || answer_.empty()) return;
  Line();
  char choice = answer_[0];
  answer_.clear();
  if (state_ == OrderState::kMainMenu) {
    ActOnMainMenu(choice);
  } else if (state_ == OrderState::kCategoryList) {
    ActOnCategoryList(choice);
  } else {
    ActOnItemList(choice);
  }
}

void OrderFlow::ActOnMainMenu(char choice) {
  switch (choice) {
    case 'B':
      ShowState(OrderState::kCategoryList);
      return;
    case 'C':
      if (!cart_.Empty()) ShowState(OrderState::kPaymentMethod);
      return;
    case 'R':
      if (!cart_.Empty()) ShowState(OrderState::kRemoveLine);
      return;
    case 'E':
      ShowState(OrderState::kName);
      return;
    case 'Q':
      ShowState(OrderState::kQuit);
      return;
    default:
      ShowState(OrderState::kMainMenu);
  }
}

void OrderFlow::ActOnCategoryList(char choice) {
  if (!IsDigit(static_cast<uint8_t>(choice))) {
    ShowState(OrderState::kMainMenu);
    return;
  }
  size_t d = static_cast<size_t>(choice - '0');
  if (d == 0 || d > catalog_->CategoryCount()) {
    ShowState(OrderState::kCategoryList);
    return;
  }
  catalog_->SelectCategory(d - 1);
  ShowState(OrderState::kItemList);
}

void OrderFlow::ActOnItemList(char choice) {
  if (choice == 'Q') {
    ShowState(OrderState::kCategoryList);
    return;
  }
  CatalogCategory& category = catalog_->categories[catalog_->current_category];
  size_t d = IsDigit(static_cast<uint8_t>(choice)) ? static_cast<size_t>(choice - '0') : 0;
  if (d == 0 || d > category.ItemCount()) {
    ShowState(OrderState::kItemList);
    return;
  }
  category.SelectItem(d - 1);
  ShowState(OrderState::kItemDetail);
}

}  // namespace mrk
