#ifndef MRK_CATALOG_TEXT_H_
#define MRK_CATALOG_TEXT_H_

#include <string>
#include <string_view>

#include "mrk/catalog.h"

namespace mrk {

// The readable source of a catalog, for the SysOp to edit. One entry per line, a keyword, one
// blank and the text (code page 437 bytes, kept exactly, trailing blanks included):
//
//   CATEGORY name          starts a category
//   DESC line              a description line of the category or item above (up to five;
//                          "DESC" alone is an empty line)
//   ITEM name              starts an item of the category above
//   AUX text               the item's extra text (stored, never shown)
//   PRICE 19.95            unit price in dollars (digits, an optional sign and point)
//   WEIGHT 1.5             shipping weight of one unit in pounds
//   FLAGS TAXABLE SHIPPED QUANTITY
//                          any of: sales tax applies, shipping applies, the caller is asked
//                          for a quantity; "FLAGS" alone for none
//
// Keywords may be indented. Empty lines and lines beginning with "#" are comments. Names and
// lines hold up to 50 characters, AUX up to 79. An item without PRICE or WEIGHT has 0.
// FormatCatalogText writes the canonical form: the comment block kCatalogTextHeader, an empty
// line before each CATEGORY and ITEM, item lines indented by two blanks, DESC lines up to the
// last non-empty one, AUX only when not empty, and each number in the fewest decimals that
// store the same Real48. Text in that form survives text -> file -> text unchanged.

// The comment block at the top of the canonical text.
extern const std::string_view kCatalogTextHeader;

// False with *error ("line N: ...") on the first bad line.
bool ParseCatalogText(std::string_view text, Catalog* catalog, std::string* error);
std::string FormatCatalogText(const Catalog& catalog);

// The decimal text of a stored number: the fewest decimals that read back as the same bytes.
std::string FormatReal48(const Real48& value);
// Reads digits with an optional sign and decimal point; false for anything else.
bool ParseReal48(std::string_view text, Real48* value);

}  // namespace mrk

#endif  // MRK_CATALOG_TEXT_H_
