/*
 * Prices cart lines, keeps them in numbered slots and formats them as fixed-width rows.
 * ComputeLineTotal works out a line's amounts, AddScratch takes the scratch line in or refuses it,
 * and CartRow prints a line under CartHeader. Lines count from 1, and next_line_ is the number the
 * next accepted line gets. Total goes by the active flag and not by next_line_, so refusing or
 * removing a line has to keep that flag right.
 */
#include "mrk/cart.h"

#include <cmath>
#include <cstdio>

#include "mrk/catalog.h"

namespace mrk {

namespace {

// What binary fractions may add to an amount that is an exact number of cents, in cents.
constexpr double kBinaryNoiseCents = 1e-6;
constexpr char kDoubleBar = static_cast<char>(205);

// Row columns: where each value starts and how wide it is.
constexpr size_t kNumberWidth = 4;
constexpr size_t kPriceColumn = 45;
constexpr size_t kPriceWidth = 7;
constexpr size_t kQuantityColumn = 53;
constexpr size_t kQuantityWidth = 2;
constexpr size_t kTaxColumn = 56;
constexpr size_t kTaxWidth = 6;
constexpr size_t kShippingColumn = 64;
constexpr size_t kShippingWidth = 6;
constexpr size_t kTotalColumn = 72;
constexpr size_t kTotalWidth = 7;

// The header: runs of code 205 and the column names.
struct HeaderPiece {
  size_t bars_before;
  std::string_view name;
};
constexpr HeaderPiece kHeaderPieces[] = {
    {1, "Price"}, {2, "Qty"}, {2, "Tax"}, {5, "S/H"}, {4, "Total"},
};
constexpr size_t kHeaderTrailingBars = 1;

}  // namespace

LineAmounts ComputeLineTotal(Catalog& catalog, const Charges& charges, uint16_t item_index,
                             uint16_t category_index, uint8_t quantity) {
  CatalogItem& item = catalog.SelectCategory(category_index).SelectItem(item_index);
  LineAmounts amounts;
  // An item that does not ask for a quantity is charged its price once, though the weight below is
  // still multiplied by the quantity.
  double subtotal = item.AskQuantity() ? item.Price() * quantity : item.Price();
  if (item.Taxable() && charges.tax_resident) {
    amounts.tax = charges.tax_rate_percent / 100 * subtotal;
  }
  if (item.Shipped()) {
    // The flat charge is added once a line: weight 2, quantity 3, 0.50 a pound and 4.00 flat make
    // 7.00.
    amounts.shipping = item.Weight() * quantity * charges.ship_pound + charges.ship_flat;
  }
  amounts.line_total = subtotal + amounts.tax + amounts.shipping;
  return amounts;
}

bool ExceedsLineLimit(double amount) {
  // A real part of a cent counts as a whole one, but binary noise must not: 1.1 * 100 is slightly
  // over 110 and would round up to 111 without the subtraction.
  double cents = std::ceil(amount * 100 - kBinaryNoiseCents);
  return cents > static_cast<double>(kLineLimitCents);
}

AddResult Cart::AddScratch() {
  CartLine& line = Scratch();
  AddResult result = AddResult::kAccepted;
  // Tested before the full cart, so a line that fails both is reported as over the limit.
  if (ExceedsLineLimit(line.line_total)) {
    result = AddResult::kOverLineLimit;
  } else if (next_line_ > kMaxCartLines) {
    result = AddResult::kCartFull;
  }
  if (result != AddResult::kAccepted) {
    // Total walks every slot, so a refused line left active would still be charged.
    line.active = false;
    return result;
  }
  ++next_line_;
  return result;
}

void Cart::RemoveLine(uint16_t n) {
  for (uint16_t at = n; at < next_line_; ++at) Line(at) = Line(at + 1);
  --next_line_;
  Line(next_line_) = CartLine{};
}

double Cart::Total() const {
  double total = 0;
  for (const CartLine& line : slots_) {
    if (line.active) total += line.line_total;
  }
  return total;
}

void Cart::Clear() {
  slots_.fill(CartLine{});
  next_line_ = 1;
}

std::string FormatAmount(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%4.2f", amount);
  return text;
}

std::string RightAligned(std::string_view text, size_t width) {
  // A value too wide for its column shows as "!" and not as a shortened, wrong amount: "12345.67"
  // in 7 columns gives "!!!!!!!".
  if (text.size() > width) return std::string(width, '!');
  return std::string(width - text.size(), ' ') + std::string(text);
}

void PadTo(std::string& text, size_t column) {
  // A text already past the column is left as it is, so a long item name pushes the rest of its
  // row to the right.
  if (text.size() < column) text.append(column - text.size(), ' ');
}

std::string DoubleLine(size_t length) { return std::string(length, kDoubleBar); }

std::string CartHeader() {
  std::string header;
  for (const HeaderPiece& piece : kHeaderPieces) {
    header += DoubleLine(piece.bars_before);
    header += piece.name;
  }
  // The pieces come to 34 characters, the width of a row from the price column at 45 to its end at
  // 79.
  return header + DoubleLine(kHeaderTrailingBars);
}

std::string CartRow(uint16_t n, const CartLine& line) {
  std::string row = RightAligned(std::to_string(n), kNumberWidth) + line.item_name;
  // Columns are string lengths counted from 0. After the 4-character number, a name of up to 41
  // characters leaves the price in place.
  PadTo(row, kPriceColumn);
  row += RightAligned(FormatAmount(line.unit_price), kPriceWidth);
  PadTo(row, kQuantityColumn);
  row += RightAligned(std::to_string(line.quantity), kQuantityWidth);
  PadTo(row, kTaxColumn);
  row += RightAligned(FormatAmount(line.tax), kTaxWidth);
  PadTo(row, kShippingColumn);
  row += RightAligned(FormatAmount(line.shipping), kShippingWidth);
  PadTo(row, kTotalColumn);
  row += RightAligned(FormatAmount(line.line_total), kTotalWidth);
  return row;
}

}  // namespace mrk
