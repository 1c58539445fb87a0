/*
 * Runs the caller's way through the store as a table-driven state machine. Enter switches the
 * state and calls its enter function, which sends the screen and, where needed, prepares the input
 * field; HandleKey then passes keys to the state's key function, which calls Enter again once an
 * answer is complete. These functions share the door's edit buffer, the catalog with its selected
 * category and item, the customer's account, the cart and quantity_. EnterStart must come first,
 * because it loads the catalog that later screens use without a test.
 */
#include "mrk/order_flow.h"

#include <array>

#include "kit/display_file.h"
#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/text.h"
#include "mrk/receipt.h"
#include "platform/letter_case.h"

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
// The configuration cuts MRKTITLE to the same 50 characters, so a stored title fits this field.
constexpr size_t kTitleField = 50;

constexpr std::string_view kPressEnter = "@0E@Press @0F@[ENTER]@0E@ to continue...";
// The quantity and the line to remove: ENTER on nothing and ESC do nothing.
constexpr kit::FieldOptions kNumberOptions = {.may_submit_empty = true,
                                              .escape = kit::EscapeRule::kIgnore};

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
// Two digits keep a number at 99 or below, so a quantity fits the uint8_t it is cast to and the
// cart's 99 lines can be named.
constexpr uint8_t kMaxNumberDigits = 2;
constexpr std::string_view kMenuKeys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@";
constexpr size_t kDescriptionIndent = 7;
// The one-based number of the next line to write after four heading lines, which is how page_room
// in EnterItemList counts.
constexpr int kItemListHeadingLines = 5;

using platform::IsDigit;

// Blanks that line up names after "[i] " for numbers of up to three digits.
std::string NumberGap(size_t i) {
  // 7 gives two blanks, 42 gives one and 123 none. The test for fewer than three digits also keeps
  // the unsigned subtraction from wrapping at 1000 and above.
  size_t digits = std::to_string(i).size();
  return std::string(digits < 3 ? 3 - digits : 0, ' ');
}

std::string EntryRow(size_t i, std::string_view name) {
  return "@07@[@0F@" + std::to_string(i) + "@07@] @0F@" + NumberGap(i) + std::string(name);
}

}  // namespace

// The table that Enter and HandleKey look up. A null key function means that keys are ignored in
// that state: kStart moves on by itself and kQuit ends the flow. States that share a key function
// are told apart there by state_. The static_assert in Enter names kPaymentMethod as the last
// state, so a state added behind it needs that line changed too.
constexpr OrderFlow::Row OrderFlow::kStates[] = {
    {State::kNone, nullptr, nullptr},
    {State::kStart, &OrderFlow::EnterStart, nullptr},
    {State::kQuit, &OrderFlow::EnterQuit, nullptr},
    {State::kMainMenu, &OrderFlow::EnterMainMenu, &OrderFlow::OnMenuKey},
    {State::kCategoryList, &OrderFlow::EnterCategoryList, &OrderFlow::OnMenuKey},
    {State::kItemList, &OrderFlow::EnterItemList, &OrderFlow::OnMenuKey},
    {State::kItemDetail, &OrderFlow::EnterItemDetail, &OrderFlow::OnItemDetailKey},
    {State::kName, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kCountry, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kTaxResidency, &OrderFlow::EnterQuestion, &OrderFlow::OnTaxResidencyKey},
    {State::kAddress1, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kAddress2, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kCity, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kStateCode, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kZip, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kPhone, &OrderFlow::EnterQuestion, &OrderFlow::OnQuestionKey},
    {State::kAddToCart, &OrderFlow::EnterAddToCart, &OrderFlow::OnAddToCartKey},
    {State::kQuantity, &OrderFlow::EnterQuantity, &OrderFlow::OnNumberKey},
    {State::kRemoveLine, &OrderFlow::EnterRemoveLine, &OrderFlow::OnNumberKey},
    {State::kCheckout, &OrderFlow::EnterCheckout, &OrderFlow::OnCheckoutKey},
    {State::kReceiptProtocol, &OrderFlow::EnterReceiptProtocol, &OrderFlow::OnReceiptProtocolKey},
    {State::kReceiptDone, &OrderFlow::EnterReceiptDone, &OrderFlow::OnReceiptDoneKey},
    {State::kPaymentMethod, &OrderFlow::EnterPaymentMethod, &OrderFlow::OnPaymentMethodKey},
};

OrderFlow::OrderFlow(kit::Door& door, const OrderConfig& config) : door_(door), config_(config) {}

void OrderFlow::Enter(State state) {
  static_assert(kit::CoversStates(kStates, State::kPaymentMethod));
  // Must be set before the enter function runs, since that function may call Enter itself.
  // EnterStart goes on to kName; setting state_ afterwards would put kStart back, where keys are
  // ignored.
  state_ = state;
  if (auto enter = kit::RowOf(kStates, state).enter) (this->*enter)();
}

void OrderFlow::HandleKey(uint8_t key) {
  if (auto on_key = kit::RowOf(kStates, state_).on_key) (this->*on_key)(key);
}

// Refers to the door's own edit buffer, so copy what is needed before TakeField starts the next
// field.
const std::string& OrderFlow::answer() const { return door_.state.edit_buffer; }

// ENTER on an empty field may be submitted here, but OnMenuKey ignores it.
void OrderFlow::TakeMenuAnswer() {
  kit::TakeField(door_, "", kit::kLongestAnswer, {}, kit::FieldKind::kKeyField,
                 {.may_submit_empty = true, .escape = kit::EscapeRule::kIgnore, .keys = kMenuKeys});
}

bool OrderFlow::DisplayFileExists(std::string_view name) {
  return !kit::FindDisplayFile(door_, name).empty();
}

// Gives four lines, or five with a second address line. ExpandDisplayLine and the built-in main
// menu both use it.
std::vector<std::string> OrderFlow::CustomerBlock() const {
  std::vector<std::string> block;
  block.push_back(account_.name + " (BBS: " + door_.session.user_name + ")");
  block.push_back(account_.address1);
  if (!account_.address2.empty()) block.push_back(account_.address2);
  std::string country = CountrySuffix(account_);
  // The first character of the country suffix is dropped because this line already puts a blank
  // after the zip; the test for empty keeps substr(1) within the string.
  block.push_back(account_.city + ", " + account_.state + " " + account_.zip + " " +
                  (country.empty() ? std::string() : country.substr(1)));
  block.push_back(account_.phone);
  return block;
}

std::vector<std::string> OrderFlow::ExpandDisplayLine(const std::string& line) const {
  size_t custinfo = kit::FindMarker(line, kCustInfoMarker);
  if (custinfo != std::string::npos) {
    std::vector<std::string> block = CustomerBlock();
    // The block takes the place of the whole line, including text around the marker. Its lines are
    // indented to the marker's position, so a marker at offset 4 puts four blanks before each.
    for (std::string& shown : block) shown.insert(0, custinfo, ' ');
    return block;
  }
  std::string shown = line;
  size_t title = kit::FindMarker(shown, kTitleMarker);
  if (title != std::string::npos) {
    const std::string& text = config_.mrk_title;
    // A title of 21 characters gets (50 - 21) / 2 = 14 blanks in front and 15 behind. A title of
    // 50 or more gets none in front, which also keeps the unsigned subtraction from wrapping.
    size_t before = text.size() < kTitleField ? (kTitleField - text.size()) / 2 : 0;
    std::string centred = std::string(before, ' ') + text;
    PadTo(centred, kTitleField);
    shown.replace(title, kTitleMarker.size(), centred);
  }
  return {shown};
}

// Joins the configured rates with the customer's tax residency as it stands at the time of the
// call, which for a cart line is the moment it is added.
Charges OrderFlow::CurrentCharges() const {
  const OrderConfig& config = config_;
  return Charges{config.mrk_tax_rate, config.mrk_ship_flat, config.mrk_ship_pound,
                 account_.tax_resident};
}

void OrderFlow::LoadTheCatalog() {
  catalog_ = LoadCatalog(*door_.host.files, [this](std::string_view text) { door_.LogLine(text); });
}

// Does not wait for a key: after the optional HELLO display it goes straight to the first customer
// question.
void OrderFlow::EnterStart() {
  kit::SendLine(door_, std::string(1, kStartMark) + std::string(kVersionLine));
  LoadTheCatalog();
  if (DisplayFileExists(kHelloDisplay)) kit::ShowDisplayFile(door_, kHelloDisplay, this);
  Enter(State::kName);
}

void OrderFlow::EnterQuit() {
  kit::SendLine(door_, kReturningToBbs);
  // This flag is how the flow says it has ended; kQuit has no key function that could lead on.
  quit_ = true;
}

void OrderFlow::EnterMainMenu() {
  // Taken before the screen is chosen, because the function returns from three places and each
  // needs the field ready.
  TakeMenuAnswer();
  // A cart with lines in it takes precedence over the MAINMENU display file, which is shown just
  // while the cart is empty. The built-in menu is the last resort.
  if (!cart_.Empty()) {
    ShowCart();
    return;
  }
  if (DisplayFileExists(kMainMenuDisplay)) {
    kit::ShowDisplayFile(door_, kMainMenuDisplay, this);
    return;
  }
  kit::SendText(door_, "@CLS@");
  kit::SendLine(door_, "@0F@" + config_.mrk_title);
  kit::SendLine(door_, "@0B@Main Menu");
  kit::SendLine(door_);
  kit::SendLine(door_, "@0E@Customer: @0F@");
  for (const std::string& line : CustomerBlock()) kit::SendLine(door_, line);
  kit::SendLine(door_);
  for (std::string_view line : kMainMenuLines) kit::SendLine(door_, line);
  kit::SendLine(door_);
  kit::SendText(door_, "@0B@Enter Command: @0F@");
}

void OrderFlow::ShowCart() {
  std::string who = account_.name + " (BBS: " + door_.session.user_name + ")";
  PadTo(who, kCustomerColumn);
  kit::SendText(door_, "@CLS@@0E@");
  kit::SendLine(door_, who + "@07@Date: @0F@" + ShortDate(door_.host.clock->Now()) + "@0E@");
  kit::SendLine(door_, account_.address1);
  if (!account_.address2.empty()) kit::SendLine(door_, account_.address2);
  kit::SendLine(door_, account_.city + ", " + account_.state + " " + account_.zip + " " +
                           CountrySuffix(account_));
  kit::SendLine(door_, account_.phone);
  kit::SendLine(door_, "@07@" + DoubleLine(kCartBarWidth) + CartHeader());
  kit::SendText(door_, "@0F@");
  // Line numbers start at 1 and next_line() is one past the last. Inactive lines are skipped
  // without renumbering the rest, so a number on the screen is the one OnNumberKey hands to
  // RemoveLine.
  for (uint16_t n = 1; n < cart_.next_line(); ++n) {
    if (cart_.Line(n).active) kit::SendLine(door_, CartRow(n, cart_.Line(n)));
  }
  kit::SendLine(door_, "@07@" + DoubleLine(kReceiptWidth));
  kit::SendLine(door_,
                std::string(kTotalIndent, ' ') + "@0F@Total: @0B@" + DollarTotal(cart_.Total()));
  kit::SendText(door_, "@0E@Menu: [@0F@B@0E@]rowse Catalog, [@0F@E@0E@]dit Customer Information,");
  kit::SendLine(door_, " [@0F@R@0E@]emove an Item");
  kit::SendLine(door_,
                "@0B@      [@0F@C@0B@]omplete Transactions@0E@, [@0F@Q@0E@]uit to BBS (Abandon "
                "Transactions)");
  kit::SendText(door_, "@0F@ ===> Enter Command: @0E@");
}

void OrderFlow::EnterCategoryList() {
  TakeMenuAnswer();
  if (DisplayFileExists(kCategoryListDisplay)) {
    kit::ShowDisplayFile(door_, kCategoryListDisplay, this);
    return;
  }
  kit::SendText(door_, "@CLS@");
  kit::SendLine(door_, "@0E@Available Categories:");
  kit::SendLine(door_);
  // An empty catalog still gets the menu line and prompt below, so the caller can go back from
  // here.
  if (catalog_->CategoryCount() == 0) {
    kit::SendLine(door_, "@0F@There are no categories available.");
  }
  // Shown numbers start at 1 while the vector starts at 0; ActOnCategoryList takes the 1 off
  // again.
  for (size_t i = 1; i <= catalog_->CategoryCount(); ++i) {
    const CatalogCategory& category = catalog_->categories[i - 1];
    kit::SendLine(door_, EntryRow(i, category.Name()));
    // Starts at 1 because the row above already shows the name. Empty texts take up no line.
    for (size_t d = 1; d < kCatalogTextCount; ++d) {
      kit::SendText(door_, "@03@");
      if (!category.Text(d).empty()) {
        kit::SendLine(door_,
                      NumberGap(i) + std::string(kDescriptionIndent, ' ') + category.Text(d));
      }
    }
  }
  kit::SendLine(door_);
  kit::SendLine(door_, "@07@[@0F@Q@07@]@0F@uit to Main Menu");
  kit::SendLine(door_);
  kit::SendText(door_, "@0B@Please Select a Category: @0F@");
}

void OrderFlow::EnterItemList() {
  TakeMenuAnswer();
  size_t index = static_cast<size_t>(catalog_->current_category);
  // The file name uses the zero-based index: the category listed as 1 has the display CAT0, the
  // one listed as 3 has CAT2.
  std::string display = std::string(kItemListDisplayPrefix) + std::to_string(index);
  if (DisplayFileExists(display)) {
    kit::ShowDisplayFile(door_, display, this);
    return;
  }
  const CatalogCategory& category = catalog_->categories[index];
  kit::SendText(door_, "@CLS@");
  kit::SendLine(door_, "@0F@Category: @0E@" + category.Name());
  kit::SendLine(door_);
  kit::SendLine(door_, "@0E@Available Items:");
  kit::SendLine(door_);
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
    kit::SendLine(door_, EntryRow(i, item.Name()) + " ($" + FormatAmount(item.Price()) + ")");
    ++count;
    // Asked again after the item's row, so that its descriptions start on a new page when the row
    // filled the last one.
    if (!page_room()) break;
    // Carries a stop out of the inner loop, where a break would end just the descriptions and go
    // on with the next item. After a stop the closing menu line and prompt are still sent.
    bool stopped = false;
    for (size_t d = 1; d < kCatalogTextCount && !stopped; ++d) {
      kit::SendText(door_, "@03@");
      if (item.Text(d).empty()) continue;
      kit::SendLine(door_, NumberGap(i) + std::string(kDescriptionIndent, ' ') + item.Text(d));
      ++count;
      stopped = !page_room();
    }
    if (stopped) break;
  }
  kit::SendLine(door_);
  kit::SendLine(door_, "@07@[@0F@Q@07@]@0F@uit to Category Menu");
  kit::SendLine(door_);
  kit::SendText(door_, "@0B@Please Select an Item: @0F@");
}

void OrderFlow::EnterItemDetail() {
  kit::TakeField(door_, "", 1);  // Y or N
  const CatalogCategory& category = catalog_->categories[catalog_->current_category];
  const CatalogItem& item = category.items[category.current_item];
  const OrderConfig& config = config_;
  kit::SendText(door_, "@CLS@");
  kit::SendLine(door_, "@0F@         Category : @0B@" + category.Name());
  kit::SendLine(door_, "@0F@        Item Name : @0B@" + item.Name());
  kit::SendLine(door_, "@0F@            Price : @0B@$" + FormatAmount(item.Price()));
  kit::SendLine(door_, "@0F@           Weight : @0B@" + FormatAmount(item.Weight()) + " lbs.");
  // The tax line needs both a taxable item and a customer who is a tax resident.
  if (item.Taxable() && account_.tax_resident) {
    kit::SendLine(door_, "@0F@Sales Tax Applies : @0E@" + FormatAmount(config.mrk_tax_rate) + "%");
  }
  if (item.Shipped()) {
    kit::SendLine(door_, "@0F@ Shipping Applies : @0E@$" + FormatAmount(config.mrk_ship_flat) +
                             " + $" + FormatAmount(config.mrk_ship_pound) + " per pound");
  }
  kit::SendLine(door_);
  kit::SendLine(door_, "@0E@Long Description...");
  for (size_t d = 1; d < kCatalogTextCount; ++d) {
    kit::SendText(door_, "@0F@");
    if (!item.Text(d).empty()) kit::SendLine(door_, item.Text(d));
  }
  kit::SendLine(door_);
  kit::SendText(door_, "@0E@Do you wish to purchase this item? @0F@");
}

void OrderFlow::OnItemDetailKey(uint8_t key) {
  // A key that YesNoKey has dealt with ends here, as does anything but ENTER. ENTER with no answer
  // then counts as no, since the test below asks for exactly Y.
  if (YesNoKey(key) || key != kit::key::kEnter) return;
  kit::SendLine(door_);
  if (answer() != "Y") {
    Enter(State::kItemList);
    return;
  }
  const CatalogCategory& category = catalog_->categories[catalog_->current_category];
  if (category.items[category.current_item].AskQuantity()) {
    Enter(State::kQuantity);
    return;
  }
  // Must be set before Enter, because EnterAddToCart reads quantity_ as soon as it is called.
  // Items that ask for a quantity get it from OnNumberKey instead.
  quantity_ = 1;
  Enter(State::kAddToCart);
}

void OrderFlow::EnterAddToCart() {
  uint16_t category_index = static_cast<uint16_t>(catalog_->current_category);
  CatalogCategory& category = catalog_->categories[category_index];
  uint16_t item_index = static_cast<uint16_t>(category.current_item);
  CartLine& line = cart_.Scratch();
  // The scratch line is reused, so it is cleared first to keep values of an earlier attempt out of
  // this one.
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
  // line refers to the cart's own scratch entry. Copying the total now keeps the message below
  // independent of what AddScratch leaves there.
  double total = line.line_total;
  AddResult result = cart_.AddScratch();
  kit::SendLine(door_);
  if (result == AddResult::kAccepted) {
    kit::SendLine(door_, "@0E@Item Total: @0B@$" + FormatAmount(total));
  } else {
    // Both message arrays have two lines and thus the same type, which lets the conditional give a
    // reference to an array. With different lengths they would turn into pointers and the loop
    // would not compile. A refusal other than kOverLineLimit shows the text for a full cart.
    const auto& lines = result == AddResult::kOverLineLimit ? kOverLimitLines : kCartFullLines;
    for (std::string_view text : lines) kit::SendLine(door_, text);
    kit::SendLine(door_, kNotAccepted);
  }
  kit::SendLine(door_);
  kit::SendText(door_, kPressEnter);
}

void OrderFlow::OnAddToCartKey(uint8_t key) {
  // Accepted or not, the purchase ends at the item list, where another item can be chosen.
  if (key == kit::key::kEnter) Enter(State::kItemList);
}

void OrderFlow::EnterQuantity() {
  kit::TakeField(door_, "", kMaxNumberDigits, {}, kit::FieldKind::kDigitField, kNumberOptions);
  kit::SendLine(door_);
  kit::SendText(door_, "@0E@Quantity? @0F@");
}

void OrderFlow::EnterRemoveLine() {
  kit::TakeField(door_, "", kMaxNumberDigits, {}, kit::FieldKind::kDigitField, kNumberOptions);
  kit::SendLine(door_);
  kit::SendText(door_, "@07@Enter Transaction Number to Remove: @0F@");
}

void OrderFlow::OnNumberKey(uint8_t key) {
  // Keys are edited into the field until it is submitted; an empty answer leaves the question
  // waiting.
  if (kit::EditKey(door_, key) != kit::EditResult::kSubmit || answer().empty()) return;
  kit::SendLine(door_);
  int value = kit::ParseInteger(answer());
  if (state_ == State::kRemoveLine) {
    // With next_line() at 4, the numbers 1 to 3 are removed. Others, such as 0, change nothing,
    // and the caller returns to the main menu either way.
    if (value >= 1 && value < cart_.next_line()) cart_.RemoveLine(static_cast<uint16_t>(value));
    Enter(State::kMainMenu);
    return;
  }
  // A quantity of 0 takes the purchase back: the item is shown again and nothing reaches the cart.
  if (value == 0) {
    Enter(State::kItemDetail);
    return;
  }
  quantity_ = static_cast<uint8_t>(value);
  Enter(State::kAddToCart);
}

void OrderFlow::OnMenuKey(uint8_t key) {
  if (kit::EditKey(door_, key) != kit::EditResult::kSubmit || answer().empty()) return;
  kit::SendLine(door_);
  char choice = answer()[0];
  // Starts a new field after the choice has been copied out. The main menu needs this for C and R
  // with an empty cart, which enter no state and so would not prepare a field themselves.
  TakeMenuAnswer();
  if (state_ == State::kMainMenu) {
    ActOnMainMenu(choice);
  } else if (state_ == State::kCategoryList) {
    ActOnCategoryList(choice);
  } else {
    ActOnItemList(choice);
  }
}

void OrderFlow::ActOnMainMenu(char choice) {
  switch (choice) {
    case 'B':
      Enter(State::kCategoryList);
      return;
    case 'C':
      // With an empty cart the state stays as it is and the screen is not drawn again.
      if (!cart_.Empty()) Enter(State::kPaymentMethod);
      return;
    case 'R':
      if (!cart_.Empty()) Enter(State::kRemoveLine);
      return;
    case 'E':
      Enter(State::kName);
      return;
    case 'Q':
      Enter(State::kQuit);
      return;
    // An unknown choice draws the menu again.
    default:
      Enter(State::kMainMenu);
  }
}

void OrderFlow::ActOnCategoryList(char choice) {
  // A letter of any kind leads back to the main menu, not just the Q shown on the screen.
  if (!IsDigit(static_cast<uint8_t>(choice))) {
    Enter(State::kMainMenu);
    return;
  }
  size_t d = static_cast<size_t>(choice - '0');
  if (d == 0 || d > catalog_->CategoryCount()) {
    Enter(State::kCategoryList);
    return;
  }
  // The answer 3 selects index 2. The selection must be made before Enter, because EnterItemList
  // reads current_category; 0 and numbers above the count have been turned away by now.
  catalog_->SelectCategory(d - 1);
  Enter(State::kItemList);
}

void OrderFlow::ActOnItemList(char choice) {
  if (choice == 'Q') {
    Enter(State::kCategoryList);
    return;
  }
  CatalogCategory& category = catalog_->categories[catalog_->current_category];
  // Other characters count as 0 and so show the list again; unlike in the category list, Q alone
  // goes back.
  size_t d = IsDigit(static_cast<uint8_t>(choice)) ? static_cast<size_t>(choice - '0') : 0;
  if (d == 0 || d > category.ItemCount()) {
    Enter(State::kItemList);
    return;
  }
  // The selected item is stored in its category, not in the flow, so the item screens find it
  // through current_category and then current_item.
  category.SelectItem(d - 1);
  Enter(State::kItemDetail);
}

}  // namespace mrk
