/*
 * Checks how a purchase is priced, taken into the cart, summed and printed. The pricing tests
 * build a small catalog in memory and pass it to ComputeLineTotal with a set of charges. The cart
 * tests fill the scratch slot and call AddScratch, so limits and renumbering are tested apart from
 * pricing. Money is mostly compared as FormatAmount text, which keeps binary fractions from
 * failing an exact comparison.
 */
#include "mrk/cart.h"

#include <gtest/gtest.h>

#include "mrk/catalog.h"

namespace mrk {
namespace {

CatalogItem Item(const std::string& name, double price, double weight, bool taxable, bool shipped,
                 bool ask_quantity) {
  CatalogItem item;
  item.texts[0] = name;
  item.price = Real48::FromDouble(price);
  item.weight = Real48::FromDouble(weight);
  item.taxable = taxable;
  item.shipped = shipped;
  item.ask_quantity = ask_quantity;
  return item;
}

// Puts the item at index 1 of category 1, behind an empty category and a blank item, so a lookup
// that took the 0-based indexes as 1-based would miss it.
Catalog OneItemCatalog(const CatalogItem& item) {
  Catalog catalog;
  catalog.categories.resize(2);
  catalog.categories[1].items = {CatalogItem{}, item};
  return catalog;
}

constexpr Charges kResident{8, 5.00, 0.50, true};

TEST(ComputeLineTotalTest, TaxAndShippingOfThreeUnits) {
  Catalog catalog = OneItemCatalog(Item("Widget", 10.00, 2, true, true, true));
  // Goods are 3 * 10.00 = 30.00, tax is 8% of that, and shipping is 3 * 2 pounds * 0.50 plus the
  // flat 5.00.
  LineAmounts amounts = ComputeLineTotal(catalog, kResident, 1, 1, 3);
  EXPECT_EQ(FormatAmount(amounts.tax), "2.40");
  EXPECT_EQ(FormatAmount(amounts.shipping), "8.00");
  EXPECT_EQ(FormatAmount(amounts.line_total), "40.40");
  EXPECT_EQ(catalog.current_category, 1);
  EXPECT_EQ(catalog.categories[1].current_item, 1);
}

TEST(ComputeLineTotalTest, NonResidentPaysNoTax) {
  Catalog catalog = OneItemCatalog(Item("Widget", 10.00, 2, true, false, true));
  Charges charges = kResident;
  charges.tax_resident = false;
  LineAmounts amounts = ComputeLineTotal(catalog, charges, 1, 1, 3);
  EXPECT_EQ(amounts.tax, 0);
  // An item that is not shipped escapes the flat 5.00 as well as the charge by weight.
  EXPECT_EQ(amounts.shipping, 0);
  EXPECT_EQ(FormatAmount(amounts.line_total), "30.00");
}

TEST(ComputeLineTotalTest, ItemWithoutQuantityIsBoughtOnceButShippedPerUnit) {
  Catalog catalog = OneItemCatalog(Item("Manual", 10.00, 1, false, true, false));
  LineAmounts amounts = ComputeLineTotal(catalog, kResident, 1, 1, 2);
  EXPECT_EQ(FormatAmount(amounts.line_total), "16.00");  // 10 + 1 * 2 * 0.50 + 5
}

TEST(LineLimitTest, ComparesInWholeCents) {
  struct Case {
    double amount;
    bool exceeds;
  };
  const Case cases[] = {
      {9999.99, false},        {3333.33 * 3, false},  // 9999.99 with binary noise
      {9999.98 + 0.01, false}, {9999.991, true},     {10000.00, true}, {0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ExceedsLineLimit(c.amount), c.exceeds) << c.amount;
}

CartLine Line(const std::string& name, double total) {
  CartLine line;
  line.active = true;
  line.item_name = name;
  line.quantity = 1;
  line.unit_price = total;
  line.line_total = total;
  return line;
}

// Overwrites the whole scratch slot first, so nothing of an earlier refused line carries over into
// this one.
AddResult Add(Cart& cart, const CartLine& line) {
  cart.Scratch() = line;
  return cart.AddScratch();
}

TEST(CartTest, NinetyNineLinesThenTheLimit) {
  Cart cart;
  for (int n = 1; n <= 99; ++n) ASSERT_EQ(Add(cart, Line("x", 1.00)), AddResult::kAccepted) << n;
  EXPECT_EQ(cart.next_line(), 100);
  EXPECT_EQ(Add(cart, Line("small", 0.01)), AddResult::kCartFull);
  EXPECT_FALSE(cart.Scratch().active);
  // The cart is still full here, so this also fixes the order of the checks: the line limit is
  // reported ahead of the full cart.
  EXPECT_EQ(Add(cart, Line("big", 10000.00)), AddResult::kOverLineLimit);
  EXPECT_EQ(cart.next_line(), 100);
  EXPECT_EQ(FormatAmount(cart.Total()), "99.00");
}

TEST(CartTest, RefusedLineLeavesTheCartAsItWas) {
  Cart cart;
  Add(cart, Line("a", 9999.99));
  EXPECT_EQ(Add(cart, Line("b", 9999.991)), AddResult::kOverLineLimit);
  EXPECT_EQ(cart.next_line(), 2);
  EXPECT_EQ(FormatAmount(cart.Total()), "9999.99");
}

TEST(CartTest, RemoveLineRenumbersAndClearsTheFreedSlot) {
  Cart cart;
  Add(cart, Line("one", 1));
  Add(cart, Line("two", 2));
  Add(cart, Line("three", 3));
  cart.RemoveLine(2);
  EXPECT_EQ(cart.next_line(), 3);
  EXPECT_EQ(cart.Line(1).item_name, "one");
  EXPECT_EQ(cart.Line(2).item_name, "three");
  EXPECT_FALSE(cart.Line(3).active);
  EXPECT_EQ(FormatAmount(cart.Total()), "4.00");
  cart.RemoveLine(1);
  cart.RemoveLine(1);
  EXPECT_TRUE(cart.Empty());
  EXPECT_EQ(cart.Total(), 0);
}

TEST(AmountTextTest, TwoDecimalsAndOverflow) {
  EXPECT_EQ(FormatAmount(0), "0.00");
  EXPECT_EQ(FormatAmount(5.5), "5.50");
  EXPECT_EQ(FormatAmount(1234.56), "1234.56");
  // 12345.67 takes eight characters, one more than the width.
  EXPECT_EQ(RightAligned(FormatAmount(12345.67), 7), "!!!!!!!");
  EXPECT_EQ(RightAligned(FormatAmount(2345.67), 7), "2345.67");
  EXPECT_EQ(RightAligned("5", 3), "  5");
}

TEST(CartRowTest, ColumnsOfAShortName) {
  CartLine line = Line("Widget", 0);
  line.unit_price = 10;
  line.quantity = 3;
  line.tax = 2.4;
  line.shipping = 8;
  line.line_total = 40.4;
  std::string row = CartRow(1, line);
  // The widths are 4 for the line number, 7 for price and total, 2 for the quantity, 6 for tax and
  // shipping. A short name is padded so that the price starts at column 45.
  EXPECT_EQ(row, "   1Widget" + std::string(35, ' ') + "  10.00" + " " + " 3" + " " + "  2.40" +
                     "  " + "  8.00" + "  " + "  40.40");
  EXPECT_EQ(row.size(), 79u);
}

TEST(CartRowTest, FiftyCharacterNameIsFollowedDirectlyByThePrice) {
  CartLine line = Line(std::string(50, 'N'), 1.5);
  line.quantity = 12;
  std::string row = CartRow(99, line);
  EXPECT_EQ(row.substr(0, 54), "  99" + std::string(50, 'N'));
  // The number and the name fill 4 + 50 = 54 columns, so the price moves right to 54 and the
  // quantity follows at 61 without the blank that a short name leaves there.
  EXPECT_EQ(row.substr(54, 7), "   1.50");
  EXPECT_EQ(row.substr(61, 2), "12");
}

TEST(CartRowTest, HeaderIsThirtyFourCharacters) {
  std::string bar(1, static_cast<char>(205));
  EXPECT_EQ(CartHeader(), bar + "Price" + bar + bar + "Qty" + bar + bar + "Tax" + bar + bar + bar +
                              bar + bar + "S/H" + bar + bar + bar + bar + "Total" + bar);
  EXPECT_EQ(CartHeader().size(), 34u);
}

}  // namespace
}  // namespace mrk
