#ifndef MRK_CART_H_
#define MRK_CART_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mrk {

struct Catalog;

// One purchase of the cart.
struct CartLine {
  bool active = false;
  uint16_t category_index = 0;  // 0-based
  uint8_t quantity = 0;         // 1 to 99
  uint16_t item_index = 0;      // 0-based, in its category
  std::string item_name;        // up to 50
  double unit_price = 0;
  double line_total = 0;
  double tax = 0;
  double shipping = 0;
};

// What the installation charges on top of the price, and whether this customer pays tax.
struct Charges {
  double tax_rate_percent = 0;  // MRKTAXRATE
  double ship_flat = 0;         // MRKSHIPFLAT, once per cart line
  double ship_pound = 0;        // MRKSHIPPOUND
  bool tax_resident = false;
};

struct LineAmounts {
  double line_total = 0;
  double tax = 0;
  double shipping = 0;
};

// The line total, tax and shipping of buying an item quantity times. Selects the category and
// the item. REQUIRES: both indexes in range.
LineAmounts ComputeLineTotal(Catalog& catalog, const Charges& charges, uint16_t item_index,
                             uint16_t category_index, uint8_t quantity);

// The most one line may cost, in cents.
constexpr int64_t kLineLimitCents = 999999;
constexpr uint16_t kMaxCartLines = 99;
constexpr size_t kCartSlots = 128;

// True when an amount is above 9999.99. The amount is taken in whole cents rounded up, after
// discarding what binary fractions add to an exact cent amount, so 9999.99 however it was
// computed passes and 9999.991 does not.
bool ExceedsLineLimit(double amount);

// Why a purchase was not taken into the cart.
enum class AddResult { kAccepted, kOverLineLimit, kCartFull };

// Up to 99 purchases: lines 1 to next_line - 1, with the slot at next_line as scratch space
// where a new purchase is built.
class Cart {
 public:
  // Line n, 1-based; the scratch slot is Line(next_line()).
  CartLine& Line(uint16_t n) { return slots_[n - 1]; }
  const CartLine& Line(uint16_t n) const { return slots_[n - 1]; }
  CartLine& Scratch() { return Line(next_line_); }
  uint16_t next_line() const { return next_line_; }
  bool Empty() const { return next_line_ == 1; }
  // Takes the scratch line into the cart, or refuses it (its Active flag cleared).
  AddResult AddScratch();
  // Removes line n; the lines after it move down one place. REQUIRES: 1 <= n < next_line.
  void RemoveLine(uint16_t n);
  // The sum of the active lines' totals.
  double Total() const;
  void Clear();

 private:
  std::array<CartLine, kCartSlots> slots_{};
  uint16_t next_line_ = 1;
};

// An amount with two decimals, at least four characters ("0.00", "1234.56").
std::string FormatAmount(double amount);
// text right-aligned in width characters; width "!" when it does not fit.
std::string RightAligned(std::string_view text, size_t width);
// Appends blanks until the text is column characters long (nothing when it already is).
void PadTo(std::string& text, size_t column);

// The cart screen's and the receipt's column header (34 characters of code page 437) and the
// double line of code 205.
std::string CartHeader();
std::string DoubleLine(size_t length);
// The row of cart line n (the visible characters only).
std::string CartRow(uint16_t n, const CartLine& line);

}  // namespace mrk

#endif  // MRK_CART_H_
