/*
 * Converts a catalog between its editable text and the Catalog structure, in both directions.
 * ParseCatalogText cuts the text into lines and hands each keyword and value to HandleLine, which
 * builds the catalog through ParseState, the memory of which entry is open. FormatCatalogText
 * walks a catalog back into text in a fixed order. Both directions share the keyword constants and
 * the flag table, and FormatReal48 runs its own output through ParseReal48 to test it.
 */
#include "mrk/catalog_text.h"

#include <cstdio>
#include <cstdlib>

#include "mrk/object_stream.h"
#include "platform/letter_case.h"

namespace mrk {

// Each line begins with # in column one, which makes ParseCatalogText skip the block when
// formatted text is read again.
const std::string_view kCatalogTextHeader =
    "# The catalog of the order entry door, built into CATALOG.MRK by\n"
    "#   mrkcat build catalog.txt CATALOG.MRK     (and dumped back by mrkcat dump)\n"
    "# One entry per line: a keyword, one blank, the text (code page 437).\n"
    "#   CATEGORY name    starts a category\n"
    "#   DESC line        a description line of the category or item above (up to 5)\n"
    "#   ITEM name        starts an item of the category above\n"
    "#   AUX text         the item's extra text (stored, never shown)\n"
    "#   PRICE 19.95      unit price in dollars\n"
    "#   WEIGHT 1.5       shipping weight of one unit in pounds\n"
    "#   FLAGS TAXABLE SHIPPED QUANTITY   any of these, or none\n"
    "# Names and lines: up to 50 characters; AUX up to 79. Lines starting with # are comments.\n";

namespace {

constexpr std::string_view kCategoryKey = "CATEGORY";
constexpr std::string_view kDescKey = "DESC";
constexpr std::string_view kItemKey = "ITEM";
constexpr std::string_view kAuxKey = "AUX";
constexpr std::string_view kPriceKey = "PRICE";
constexpr std::string_view kWeightKey = "WEIGHT";
constexpr std::string_view kFlagsKey = "FLAGS";
constexpr std::string_view kItemIndent = "  ";

// The flag words and the byte of the item each sets.
struct FlagWord {
  std::string_view word;
  // A pointer to member lets the parser set and the writer read the same byte from one table. The
  // table's order is also the order in which the words are written.
  uint8_t CatalogItem::*byte;
};
constexpr FlagWord kFlagWords[] = {
    {"TAXABLE", &CatalogItem::taxable},
    {"SHIPPED", &CatalogItem::shipped},
    {"QUANTITY", &CatalogItem::ask_quantity},
};

constexpr int kMaxDecimals = 60;

// The parser's place: the entry the next DESC, AUX... lines belong to.
struct ParseState {
  Catalog* catalog;
  CatalogCategory* category = nullptr;
  // Null from each CATEGORY until its first ITEM, which is how a DESC line is known to describe
  // the category.
  CatalogItem* item = nullptr;
  size_t desc_lines = 0;  // description lines given for the current entry
};

// Handles one entry line; the error text on failure, else empty.
std::string HandleLine(std::string_view key, std::string_view value, bool has_value,
                       ParseState& state) {
  auto check_length = [](std::string_view text, size_t max) {
    return text.size() <= max ? std::string()
                              : "text longer than " + std::to_string(max) + " characters";
  };
  if (key == kCategoryKey) {
    if (state.catalog->categories.size() == kMaxCollectionSize) return "too many categories";
    state.catalog->categories.emplace_back();
    // The pointer is retaken from back() after each insertion and item is cleared, so neither
    // depends on earlier elements staying in place.
    state.category = &state.catalog->categories.back();
    state.item = nullptr;
    state.desc_lines = 0;
    state.category->texts[0] = std::string(value);
    // An overlong text is already stored at this point, but the error makes ParseCatalogText
    // discard the whole catalog.
    return check_length(value, kCatalogTextMax);
  }
  if (key == kItemKey) {
    if (state.category == nullptr) return "ITEM before any CATEGORY";
    if (state.category->items.size() == kMaxCollectionSize) return "too many items";
    state.category->items.emplace_back();
    state.item = &state.category->items.back();
    state.desc_lines = 0;
    state.item->texts[0] = std::string(value);
    return check_length(value, kCatalogTextMax);
  }
  if (key == kDescKey) {
    CatalogTexts* texts = state.item       ? &state.item->texts
                          : state.category ? &state.category->texts
                                           : nullptr;
    if (texts == nullptr) return "DESC before any CATEGORY";
    // Slot 0 of the texts is the name, so DESC lines fill slots 1 to 5. After five lines
    // desc_lines is 5, and a sixth is refused here before the increment below would run past the
    // last slot.
    if (state.desc_lines == kCatalogTextCount - 1) return "more than five DESC lines";
    (*texts)[++state.desc_lines] = std::string(value);
    return check_length(value, kCatalogTextMax);
  }
  // The keywords below all need an open item, so a misspelt keyword outside an item gets this
  // message too.
  if (state.item == nullptr) return "unknown keyword or not inside an ITEM";
  if (key == kAuxKey) {
    state.item->aux_text = std::string(value);
    return check_length(value, kAuxTextMax);
  }
  if (key == kPriceKey || key == kWeightKey) {
    Real48* number = key == kPriceKey ? &state.item->price : &state.item->weight;
    return has_value && ParseReal48(value, number) ? std::string() : "bad number";
  }
  if (key == kFlagsKey) {
    // Clearing first makes each FLAGS line replace the one before it, and leaves all three bytes 0
    // for a bare "FLAGS".
    for (const FlagWord& flag : kFlagWords) state.item->*flag.byte = 0;
    while (!value.empty()) {
      size_t blank = value.find(' ');
      std::string_view word = value.substr(0, blank);
      value = blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
      // A leading blank or two blanks in a row give an empty word.
      if (word.empty()) continue;
      bool known = false;
      for (const FlagWord& flag : kFlagWords) {
        if (word == flag.word) {
          state.item->*flag.byte = 1;
          known = true;
        }
      }
      if (!known) return "unknown flag " + std::string(word);
    }
    return {};
  }
  return "unknown keyword " + std::string(key);
}

// Trailing empty lines are dropped but inner ones are kept: with texts 1 and 3 filled, last stops
// at 3 and text 2 becomes a bare DESC.
void AppendDescLines(std::string& out, const CatalogTexts& texts, std::string_view indent) {
  size_t last = kCatalogTextCount - 1;
  while (last > 0 && texts[last].empty()) --last;
  for (size_t i = 1; i <= last; ++i) {
    out += std::string(indent) + std::string(kDescKey);
    if (!texts[i].empty()) out += " " + texts[i];
    out += "\n";
  }
}

void AppendEntry(std::string& out, std::string_view indent, std::string_view key,
                 std::string_view value) {
  out += std::string(indent) + std::string(key) + " " + std::string(value) + "\n";
}

}  // namespace

// The characters are checked first because strtod alone would also take exponents, leading blanks
// and trailing junk. "+.5" passes with one digit, "-" fails with none, and *value is written only
// on success.
bool ParseReal48(std::string_view text, Real48* value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (platform::IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  *value = Real48::FromDouble(std::strtod(std::string(text).c_str(), nullptr));
  return true;
}

std::string FormatReal48(const Real48& value) {
  double number = value.ToDouble();
  char buffer[400];
  // The first text that reads back as the same Real48 wins, so it is also the shortest. 19.95
  // gives "20" without decimals, which stores another number, and matches at two decimals.
  for (int decimals = 0; decimals <= kMaxDecimals; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, number);
    Real48 back;
    if (ParseReal48(buffer, &back) && back == value) return buffer;
  }
  // Every stored number is exactly a double, whose full decimal expansion reads back.
  std::snprintf(buffer, sizeof buffer, "%.*f", 200, number);
  return buffer;
}

bool ParseCatalogText(std::string_view text, Catalog* catalog, std::string* error) {
  // Filled apart from *catalog, so a failed parse leaves the caller's catalog as it was.
  Catalog parsed;
  ParseState state{&parsed};
  size_t line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line end; the rest is then empty and the loop stops.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before comments and empty lines are skipped, so the number in an error is the line's
    // place in the whole text.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t start = line.find_first_not_of(' ');
    // The test for blank lines comes first, so line[0] is not read from an empty line. A # counts
    // only in column one; an indented one goes on as a keyword.
    if (start == std::string_view::npos || line[0] == '#') continue;
    line.remove_prefix(start);
    size_t blank = line.find(' ');
    std::string_view key = line.substr(0, blank);
    bool has_value = blank != std::string_view::npos;
    // Just one blank is removed: "DESC", two blanks and "x" keep " x" as the value. A blank after
    // a price stays too and makes it a bad number.
    std::string_view value = has_value ? line.substr(blank + 1) : std::string_view();
    std::string problem = HandleLine(key, value, has_value, state);
    if (!problem.empty()) {
      *error = "line " + std::to_string(line_number) + ": " + problem;
      return false;
    }
  }
  *catalog = std::move(parsed);
  return true;
}

std::string FormatCatalogText(const Catalog& catalog) {
  std::string out(kCatalogTextHeader);
  for (const CatalogCategory& category : catalog.categories) {
    out += "\n";
    AppendEntry(out, "", kCategoryKey, category.Name());
    AppendDescLines(out, category.texts, "");
    for (const CatalogItem& item : category.items) {
      out += "\n";
      AppendEntry(out, "", kItemKey, item.Name());
      AppendDescLines(out, item.texts, kItemIndent);
      if (!item.aux_text.empty()) AppendEntry(out, kItemIndent, kAuxKey, item.aux_text);
      AppendEntry(out, kItemIndent, kPriceKey, FormatReal48(item.price));
      AppendEntry(out, kItemIndent, kWeightKey, FormatReal48(item.weight));
      out += std::string(kItemIndent) + std::string(kFlagsKey);
      for (const FlagWord& flag : kFlagWords) {
        // Only a byte of exactly 1 yields its word.
        if (item.*flag.byte == 1) out += " " + std::string(flag.word);
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace mrk
