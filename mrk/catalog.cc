#include "mrk/catalog.h"

#include "mrk/object_stream.h"
#include "platform/files.h"

namespace mrk {

namespace {

// Room a new collection has and its growth step.
constexpr int16_t kInitialLimit = 10;
constexpr int16_t kGrowth = 5;

const CatalogText& TextAt(const CatalogTexts& texts, size_t index) {
  static const CatalogText kEmpty;
  return index < texts.size() ? texts[index] : kEmpty;
}

void ReadTexts(ObjectReader& reader, CatalogTexts* texts) {
  for (CatalogText& text : *texts) reader.ReadText(&text);
}

void WriteTexts(ObjectWriter& writer, const CatalogTexts& texts) {
  for (const CatalogText& text : texts) writer.WriteText(text, kCatalogTextMax);
}

// Item record (after its type number), 401 bytes, 403 with the type number:
//   name and five description lines (6 x 51), AuxText (80), Price (Real48), Taxable (1),
//   Weight (Real48), Shipped (1), AskQuantity (1).
void ReadItem(ObjectReader& reader, CatalogItem* item) {
  ReadTexts(reader, &item->texts);
  reader.ReadText(&item->aux_text);
  item->price = reader.ReadReal48();
  item->taxable = reader.ReadByte();
  item->weight = reader.ReadReal48();
  item->shipped = reader.ReadByte();
  item->ask_quantity = reader.ReadByte();
}

std::unique_ptr<StreamObject> LoadItem(ObjectReader& reader) {
  auto stored = std::make_unique<Stored<CatalogItem>>();
  ReadItem(reader, &stored->value);
  return stored;
}

void StoreItem(ObjectWriter& writer, const CatalogItem& item) {
  writer.WriteUint16(kCatalogItemType);
  WriteTexts(writer, item.texts);
  writer.WriteText(item.aux_text, kAuxTextMax);
  writer.WriteReal48(item.price);
  writer.WriteByte(item.taxable);
  writer.WriteReal48(item.weight);
  writer.WriteByte(item.shipped);
  writer.WriteByte(item.ask_quantity);
}

void ReadCategory(ObjectReader& reader, CatalogCategory* category);

// How an element of the catalog is read after its type number.
void ReadElement(ObjectReader& reader, CatalogItem* item) { ReadItem(reader, item); }
void ReadElement(ObjectReader& reader, CatalogCategory* category) {
  ReadCategory(reader, category);
}

// Reads a collection whose elements must all be of type T (or nil, which is left out). An
// element of T's own type number is read in place; any other goes through the registry, which
// says what is wrong with it.
template <class T>
void ReadElements(ObjectReader& reader, uint16_t element_type, std::string_view what,
                  std::vector<T>* out) {
  CollectionHeader header = reader.ReadCollectionHeader();
  out->reserve(out->size() + static_cast<size_t>(header.count));
  for (int i = 0; i < header.count && reader.ok(); ++i) {
    size_t start = reader.offset();
    uint16_t type = reader.ReadUint16();
    if (!reader.ok() || type == 0) continue;
    if (type == element_type) {
      ReadElement(reader, &out->emplace_back());
      if (!reader.ok()) out->pop_back();
      continue;
    }
    std::unique_ptr<StreamObject> object = reader.ReadObjectOfType(type, start);
    if (object == nullptr) continue;
    auto* element = dynamic_cast<Stored<T>*>(object.get());
    if (element == nullptr) {
      reader.FailAt("an entry that is not " + std::string(what), start);
      return;
    }
    out->push_back(std::move(element->value));
  }
}

// Category record (after its type number): the items collection, then the name and five
// description lines (6 x 51).
void ReadCategory(ObjectReader& reader, CatalogCategory* category) {
  ReadElements(reader, kCatalogItemType, "an item", &category->items);
  ReadTexts(reader, &category->texts);
}

std::unique_ptr<StreamObject> LoadCategory(ObjectReader& reader) {
  auto stored = std::make_unique<Stored<CatalogCategory>>();
  ReadCategory(reader, &stored->value);
  return stored;
}

void StoreCategory(ObjectWriter& writer, const CatalogCategory& category) {
  writer.WriteUint16(kCatalogCategoryType);
  writer.WriteCollectionHeader(
      GrownCollectionHeader(static_cast<int16_t>(category.items.size()), kInitialLimit, kGrowth));
  for (const CatalogItem& item : category.items) StoreItem(writer, item);
  WriteTexts(writer, category.texts);
}

// The catalog itself: its categories collection, read with no type number in front.
bool ReadCatalog(ByteSource& source, Catalog* catalog, std::string* error) {
  ObjectReader reader(source, CatalogStreamTypes());
  std::vector<CatalogCategory> categories;
  ReadElements(reader, kCatalogCategoryType, "a category", &categories);
  if (!reader.ok()) {
    *error = reader.error();
    catalog->categories.clear();
    return false;
  }
  catalog->categories = std::move(categories);
  return true;
}

}  // namespace

const CatalogText& CatalogItem::Text(size_t index) const { return TextAt(texts, index); }

const CatalogText& CatalogCategory::Text(size_t index) const { return TextAt(texts, index); }

CatalogItem& CatalogCategory::SelectItem(size_t index) {
  current_item = static_cast<int16_t>(index);
  return items[index];
}

CatalogCategory& Catalog::SelectCategory(size_t index) {
  current_category = static_cast<int16_t>(index);
  return categories[index];
}

void RegisterCatalogTypes(StreamRegistry& registry) {
  RegisterCollectionType(registry);
  registry.Register(kCatalogItemType, LoadItem);
  registry.Register(kCatalogCategoryType, LoadCategory);
}

const StreamRegistry& CatalogStreamTypes() {
  static const StreamRegistry registry = [] {
    StreamRegistry r;
    RegisterCatalogTypes(r);
    return r;
  }();
  return registry;
}

std::unique_ptr<Catalog> LoadCatalog(platform::FileSystem& files, const CatalogLog& log) {
  auto catalog = std::make_unique<Catalog>();
  catalog->file_name = std::string(kCatalogFileName);
  if (!files.Exists(catalog->file_name)) return catalog;
  log(kLoadingCatalogLine);
  std::unique_ptr<platform::File> file;
  uint16_t code =
      files.Open(catalog->file_name, platform::Access::kRead, platform::Share::kDenyNone, &file);
  std::string error;
  if (code != platform::dos::kOk) {
    error = "open error " + std::to_string(code);
  } else {
    BufferedFileSource source(*file);
    if (ReadCatalog(source, catalog.get(), &error)) return catalog;
  }
  log(catalog->file_name + " is damaged, no catalog loaded: " + error);
  return catalog;
}

void DisposeCatalog(std::unique_ptr<Catalog>& catalog) { catalog.reset(); }

bool DecodeCatalog(std::string_view bytes, Catalog* catalog, std::string* error) {
  MemorySource source(bytes);
  return ReadCatalog(source, catalog, error);
}

std::string EncodeCatalog(const Catalog& catalog) {
  ObjectWriter writer;
  writer.WriteCollectionHeader(GrownCollectionHeader(
      static_cast<int16_t>(catalog.categories.size()), kInitialLimit, kGrowth));
  for (const CatalogCategory& category : catalog.categories) StoreCategory(writer, category);
  return writer.bytes();
}

}  // namespace mrk
