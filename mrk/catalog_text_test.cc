/*
 * Checks the catalog text against the binary form and against itself. One canonical text goes
 * through parsing, encoding, decoding and formatting and must come back unchanged; two tables
 * cover number texts and the exact error messages.
 */
#include "mrk/catalog_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mrk {
namespace {

// Covers the places where the canonical form could slip: an empty DESC between filled ones,
// leading and trailing blanks, a byte above 127, an item without AUX, a negative price and a
// category without items.
const std::string kCanonicalBody =
    "\n"
    "CATEGORY Tools\n"
    "DESC Hand tools\n"
    "DESC\n"
    "DESC  indented line \n"
    "\n"
    "ITEM Hammer\n"
    "  DESC Steel head\n"
    "  AUX stock 17\n"
    "  PRICE 19.95\n"
    "  WEIGHT 1.5\n"
    "  FLAGS TAXABLE SHIPPED QUANTITY\n"
    "\n"
    "ITEM Gift \xfd\n"
    "  PRICE -0.01\n"
    "  WEIGHT 0\n"
    "  FLAGS QUANTITY\n"
    "\n"
    "CATEGORY Empty\n";

TEST(CatalogTextTest, CanonicalTextSurvivesTheFileBothWays) {
  std::string text = std::string(kCatalogTextHeader) + kCanonicalBody;
  Catalog catalog;
  std::string error;
  ASSERT_TRUE(ParseCatalogText(text, &catalog, &error)) << error;
  std::string bytes = EncodeCatalog(catalog);
  Catalog loaded;
  ASSERT_TRUE(DecodeCatalog(bytes, &loaded, &error)) << error;
  EXPECT_EQ(FormatCatalogText(loaded), text);
  // Index 3 is the third DESC line, since index 0 is the name. One of its two leading blanks was
  // the separator after the keyword.
  EXPECT_EQ(loaded.categories[0].Text(3), " indented line ");
  EXPECT_TRUE(loaded.categories[0].items[0].Taxable());
  EXPECT_EQ(loaded.categories[0].items[0].aux_text, "stock 17");
  Catalog again;
  ASSERT_TRUE(ParseCatalogText(FormatCatalogText(loaded), &again, &error));
  // Closes the circle from the other side: formatted text, parsed again, must encode to the same
  // bytes.
  EXPECT_EQ(EncodeCatalog(again), bytes);
}

TEST(CatalogTextTest, NumbersTakeTheFewestDecimalsThatStoreTheSameBytes) {
  struct {
    double value;
    const char* text;
  } const kCases[] = {{100, "100"},   {45, "45"}, {19.95, "19.95"},    {0.01, "0.01"},
                      {-2.5, "-2.5"}, {0, "0"},   {9999.99, "9999.99"}};
  // The values pass through Real48 first, so a text such as "19.95" must be found from the stored
  // approximation, not from the double.
  for (const auto& c : kCases) EXPECT_EQ(FormatReal48(Real48::FromDouble(c.value)), c.text);
  Real48 r;
  EXPECT_FALSE(ParseReal48("1e5", &r));
  EXPECT_FALSE(ParseReal48("", &r));
  EXPECT_FALSE(ParseReal48("-", &r));
  EXPECT_FALSE(ParseReal48("1.2.3", &r));
  EXPECT_TRUE(ParseReal48("+.5", &r));
  EXPECT_EQ(r.ToDouble(), 0.5);
}

// The line number counts comments, as in the second case. A keyword that is wrong for its place
// gets a different message outside an item (PRICE) than an unknown one inside it (COLOUR).
TEST(CatalogTextTest, BadSourcesNameTheLine) {
  struct {
    const char* text;
    const char* error;
  } const kCases[] = {
      {"ITEM x\n", "line 1: ITEM before any CATEGORY"},
      {"# c\nDESC x\n", "line 2: DESC before any CATEGORY"},
      {"CATEGORY c\nPRICE 1\n", "line 2: unknown keyword or not inside an ITEM"},
      {"CATEGORY c\nITEM i\nPRICE 1,5\n", "line 3: bad number"},
      {"CATEGORY c\nITEM i\nFLAGS TAXED\n", "line 3: unknown flag TAXED"},
      {"CATEGORY c\nITEM i\nCOLOUR red\n", "line 3: unknown keyword COLOUR"},
      {"CATEGORY c\nDESC\nDESC\nDESC\nDESC\nDESC\nDESC\n", "line 7: more than five DESC lines"},
      {"CATEGORY 123456789012345678901234567890123456789012345678901\n",
       "line 1: text longer than 50 characters"},
  };
  for (const auto& c : kCases) {
    Catalog catalog;
    std::string error;
    EXPECT_FALSE(ParseCatalogText(c.text, &catalog, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace mrk
