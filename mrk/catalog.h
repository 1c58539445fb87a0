#ifndef MRK_CATALOG_H_
#define MRK_CATALOG_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mrk/real48.h"
#include "mrk/short_text.h"

namespace platform {
class FileSystem;
}  // namespace platform

namespace mrk {

class StreamRegistry;

// Type numbers of the catalog's stored objects.
constexpr uint16_t kCatalogItemType = 1050;
constexpr uint16_t kCatalogCategoryType = 1051;
constexpr uint16_t kCatalogType = 1052;  // never stored: the catalog is read directly

constexpr size_t kCatalogTextCount = 6;  // name, then five description lines
constexpr size_t kCatalogTextMax = 50;
constexpr size_t kAuxTextMax = 79;

constexpr std::string_view kUntitledCatalogName = "UNTITLED.MRK";
constexpr std::string_view kCatalogFileName = "CATALOG.MRK";
constexpr std::string_view kLoadingCatalogLine = "Loading Catalog...";
constexpr std::string_view kUnloadingCatalogLine = "Unloading catalog...";

// Texts of a category or an item: index 0 is the name, 1 to 5 the description lines.
using CatalogText = ShortText<kCatalogTextMax>;
using CatalogTexts = std::array<CatalogText, kCatalogTextCount>;

struct CatalogItem {
  CatalogTexts texts;
  ShortText<kAuxTextMax> aux_text;  // stored and loaded, never shown
  Real48 price;                     // dollars per unit
  Real48 weight;                    // pounds per unit
  // The stored flag bytes; a flag counts as set only when its byte is exactly 1.
  uint8_t taxable = 0;
  uint8_t shipped = 0;
  uint8_t ask_quantity = 0;

  // Index 0 to 5; any other index gives the empty text.
  const CatalogText& Text(size_t index) const;
  const CatalogText& Name() const { return texts[0]; }
  double Price() const { return price.ToDouble(); }
  double Weight() const { return weight.ToDouble(); }
  bool Taxable() const { return taxable == 1; }
  bool Shipped() const { return shipped == 1; }
  bool AskQuantity() const { return ask_quantity == 1; }
};

struct CatalogCategory {
  std::vector<CatalogItem> items;
  CatalogTexts texts;
  int16_t current_item = -1;  // not stored

  const CatalogText& Text(size_t index) const;
  const CatalogText& Name() const { return texts[0]; }
  size_t ItemCount() const { return items.size(); }
  // REQUIRES: index < ItemCount(). Sets current_item.
  CatalogItem& SelectItem(size_t index);
};

struct Catalog {
  std::vector<CatalogCategory> categories;
  std::string file_name{kUntitledCatalogName};  // not stored
  int16_t current_category = -1;                // not stored

  size_t CategoryCount() const { return categories.size(); }
  // REQUIRES: index < CategoryCount(). Sets current_category.
  CatalogCategory& SelectCategory(size_t index);
};

// Writes one line to the activity log.
using CatalogLog = std::function<void(std::string_view)>;

// Registers the item and category types (and the plain collection type) with a registry.
void RegisterCatalogTypes(StreamRegistry& registry);
// A registry holding the catalog's types.
const StreamRegistry& CatalogStreamTypes();

// Creates an empty catalog named CATALOG.MRK and, when that file exists, logs
// "Loading Catalog..." and reads it. A missing file gives the empty catalog silently. A damaged
// file (short, unknown or misplaced type number, negative count, bad text length, read error)
// also gives the empty catalog, and one line saying what was wrong goes to the log.
std::unique_ptr<Catalog> LoadCatalog(platform::FileSystem& files, const CatalogLog& log);
// Frees the catalog with all its categories and items; leaves a null pointer.
void DisposeCatalog(std::unique_ptr<Catalog>& catalog);

// Reads a catalog from the bytes of a CATALOG.MRK. False with *error set when the bytes are
// damaged; *catalog is then left empty.
bool DecodeCatalog(std::string_view bytes, Catalog* catalog, std::string* error);
// The bytes of a CATALOG.MRK holding the catalog (zero padding in text fields).
// REQUIRES: texts within their maximum lengths, at most 32767 entries per collection.
std::string EncodeCatalog(const Catalog& catalog);

}  // namespace mrk

#endif  // MRK_CATALOG_H_
