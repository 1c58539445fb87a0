/*
 * Checks the byte layout of a stored catalog, its reading back and the handling of damaged bytes.
 * Many tests encode SampleCatalog, change the bytes at known offsets and decode the result, so the
 * offset constants hold only as long as the sample and the record sizes stay as they are. Decoding
 * must give a whole catalog or leave an empty one with an error text, which the damage table and
 * the random mutations check. The last group runs LoadCatalog on a fake host and looks at the log
 * lines too.
 */
#include "mrk/catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mrk/object_stream.h"
#include "platform/fake_host.h"

namespace mrk {
namespace {

// Layout sizes of the file.
constexpr size_t kHeaderSize = 6;  // count, limit, delta
constexpr size_t kTypeSize = 2;
// Each text takes 51 bytes: a length byte and room for 50 characters.
constexpr size_t kTextsSize = 6 * 51;    // name and five description lines
// 306 bytes of texts, 80 of aux text, two 6-byte reals and three flag bytes make 401.
constexpr size_t kItemRecordSize = 401;  // 403 with its type number

CatalogItem MakeItem(const std::string& name, double price, double weight, uint8_t taxable,
                     uint8_t shipped, uint8_t ask_quantity) {
  CatalogItem item;
  item.texts = {name, "first line", "", "third line", "", ""};
  item.price = Real48::FromDouble(price);
  item.weight = Real48::FromDouble(weight);
  item.taxable = taxable;
  item.shipped = shipped;
  item.ask_quantity = ask_quantity;
  return item;
}

// Two categories of two items and one empty category.
Catalog SampleCatalog() {
  Catalog catalog;
  CatalogCategory tools;
  tools.texts = {"Tools", "Hand tools", "", "", "", "last line"};
  tools.items.push_back(MakeItem("Hammer", 19.95, 1.5, 1, 1, 1));
  // The 50-character name here and the 79-character aux text below fill their fields completely,
  // so the round trip covers the longest texts allowed.
  tools.items.push_back(MakeItem(std::string(50, 'N'), 100.0, 0, 0, 1, 0));
  tools.items.back().aux_text = std::string(79, 'a');
  CatalogCategory empty;
  empty.texts = {"Nothing yet", "", "", "", "", ""};
  CatalogCategory books;
  books.texts = {"Books", "", "", "", "", ""};
  books.items.push_back(MakeItem("Manual", 45.0, 0.25, 1, 0, 1));
  books.items.push_back(MakeItem("Map", 0.01, 0.01, 0, 0, 0));
  // The empty category stands in the middle, so a reader that took too many or too few bytes for
  // it would garble the books after it.
  catalog.categories = {tools, empty, books};
  return catalog;
}

void ExpectSameTexts(const CatalogTexts& a, const CatalogTexts& b) {
  for (size_t i = 0; i < kCatalogTextCount; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

// Leaves out file_name and the current indexes, which are not stored. A failed ASSERT ends just
// this helper, and the calling test goes on.
void ExpectSameCatalog(const Catalog& a, const Catalog& b) {
  ASSERT_EQ(a.CategoryCount(), b.CategoryCount());
  for (size_t c = 0; c < a.CategoryCount(); ++c) {
    const CatalogCategory& x = a.categories[c];
    const CatalogCategory& y = b.categories[c];
    ExpectSameTexts(x.texts, y.texts);
    ASSERT_EQ(x.ItemCount(), y.ItemCount());
    for (size_t i = 0; i < x.ItemCount(); ++i) {
      ExpectSameTexts(x.items[i].texts, y.items[i].texts);
      EXPECT_EQ(x.items[i].aux_text, y.items[i].aux_text);
      EXPECT_EQ(x.items[i].price, y.items[i].price);
      EXPECT_EQ(x.items[i].weight, y.items[i].weight);
      EXPECT_EQ(x.items[i].taxable, y.items[i].taxable);
      EXPECT_EQ(x.items[i].shipped, y.items[i].shipped);
      EXPECT_EQ(x.items[i].ask_quantity, y.items[i].ask_quantity);
    }
  }
}

// Reads the low byte first, as the stream stores it: 1050 is 0x041A, stored as 1A 04. Going
// through uint8_t keeps a byte above 0x7F from being sign-extended into the high half.
uint16_t U16At(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}
// Overwrites two bytes in place and does not grow the string, so at + 1 must lie inside it.
void PutU16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Offsets in the bytes of SampleCatalog().
constexpr size_t kFirstCategory = kHeaderSize;
// The offsets come out as 6 for the category, 8 for its items header, 14 for the first item, 16
// for its record, 417 for the second item and 820 for the category's texts. The error texts in
// kDamageCases repeat several of these as plain numbers.
constexpr size_t kFirstItemsHeader = kFirstCategory + kTypeSize;
constexpr size_t kFirstItem = kFirstItemsHeader + kHeaderSize;
constexpr size_t kFirstItemRecord = kFirstItem + kTypeSize;
constexpr size_t kSecondItem = kFirstItemRecord + kItemRecordSize;
constexpr size_t kFirstCategoryTexts = kSecondItem + kTypeSize + kItemRecordSize;

TEST(CatalogLayoutTest, EncodesTheStreamLayout) {
  std::string bytes = EncodeCatalog(SampleCatalog());
  // Catalog header: 3 categories, room for 10, growth 5.
  EXPECT_EQ(U16At(bytes, 0), 3);
  EXPECT_EQ(U16At(bytes, 2), 10);
  EXPECT_EQ(U16At(bytes, 4), 5);
  EXPECT_EQ(U16At(bytes, kFirstCategory), kCatalogCategoryType);
  EXPECT_EQ(U16At(bytes, kFirstItemsHeader), 2);
  EXPECT_EQ(U16At(bytes, kFirstItem), kCatalogItemType);
  // Item record: name, five lines, aux text, price, taxable, weight, shipped, ask quantity.
  EXPECT_EQ(bytes.substr(kFirstItemRecord, 7), std::string("\x06Hammer"));
  // This is byte 16 + 306 + 80 = 402. The price fills 402 to 407, taxable is at 408, the weight
  // fills 409 to 414, and the last two flags are at 415 and 416.
  const size_t price_at = kFirstItemRecord + kTextsSize + 80;
  EXPECT_EQ(bytes[price_at + 6], 1);   // taxable between price and weight
  EXPECT_EQ(bytes[price_at + 13], 1);  // shipped
  EXPECT_EQ(bytes[price_at + 14], 1);  // ask quantity
  // The expected string needs its explicit length of 6, because it contains zero bytes and would
  // otherwise end at the first one.
  EXPECT_EQ(bytes.substr(kSecondItem + kTypeSize + kTextsSize + 80, 6),
            std::string("\x87\0\0\0\0\x48", 6));  // 100.0
  // The category's name comes after its items.
  EXPECT_EQ(bytes.substr(kFirstCategoryTexts, 6), std::string("\x05Tools"));
  // An empty category: type, empty items header, then its six texts.
  const size_t empty_at = kFirstCategoryTexts + kTextsSize;
  EXPECT_EQ(U16At(bytes, empty_at + kTypeSize), 0);
  EXPECT_EQ(bytes.substr(empty_at + kTypeSize + kHeaderSize, 12), std::string("\x0BNothing yet"));
  // 6 + 3 * 314 + 4 * 403 = 2560 bytes, so nothing is stored beyond the parts checked above.
  EXPECT_EQ(bytes.size(), kHeaderSize + 3 * (kTypeSize + kHeaderSize + kTextsSize) +
                              4 * (kTypeSize + kItemRecordSize));
}

TEST(CatalogLayoutTest, RoundTripKeepsEveryFieldAndByte) {
  Catalog original = SampleCatalog();
  std::string bytes = EncodeCatalog(original);
  Catalog loaded;
  std::string error;
  ASSERT_TRUE(DecodeCatalog(bytes, &loaded, &error)) << error;
  ExpectSameCatalog(original, loaded);
  // Encoding again catches a difference that the field comparison does not look at, such as
  // padding or header values.
  EXPECT_EQ(EncodeCatalog(loaded), bytes);
}

TEST(CatalogLayoutTest, GrowsTheLimitByTheDelta) {
  Catalog catalog;
  catalog.categories.resize(11);
  std::string bytes = EncodeCatalog(catalog);
  EXPECT_EQ(U16At(bytes, 0), 11);
  // Eleven entries do not fit the initial limit of 10, so it grows by one step of 5.
  EXPECT_EQ(U16At(bytes, 2), 15);
}

TEST(CatalogLayoutTest, ReaderIgnoresPaddingAndLimitAndSkipsNilEntries) {
  std::string bytes = EncodeCatalog(SampleCatalog());
  // The name takes 7 bytes with its length byte, leaving bytes 7 to 50 of the field as padding.
  for (size_t i = 7; i < 51; ++i) bytes[kFirstItemRecord + i] = '\xEE';  // after "Hammer"
  PutU16(bytes, 2, 0xFFFF);                                              // limit -1
  // A nil category in front: the count grows by one and the entry is just a 0 type number.
  PutU16(bytes, 0, 4);
  // This insertion moves everything behind it by two bytes, so the edits that use the offset
  // constants have to come first.
  bytes.insert(kFirstCategory, std::string(2, '\0'));
  Catalog loaded;
  std::string error;
  ASSERT_TRUE(DecodeCatalog(bytes, &loaded, &error)) << error;
  ExpectSameCatalog(SampleCatalog(), loaded);
}

TEST(CatalogLayoutTest, EmptyCountLoadsEmpty) {
  Catalog loaded;
  std::string error;
  EXPECT_TRUE(DecodeCatalog(std::string("\0\0\x0A\0\x05\0", 6), &loaded, &error));
  EXPECT_EQ(loaded.CategoryCount(), 0u);
}

TEST(CatalogAccessTest, TextsFlagsAndSelection) {
  Catalog catalog = SampleCatalog();
  CatalogCategory& books = catalog.SelectCategory(2);
  EXPECT_EQ(catalog.current_category, 2);
  EXPECT_EQ(books.Name(), "Books");
  // Valid indexes end at 5; one past the end gives the empty text instead of reading outside the
  // array.
  EXPECT_EQ(books.Text(6), "");
  EXPECT_EQ(books.current_item, -1);
  CatalogItem& map = books.SelectItem(1);
  EXPECT_EQ(books.current_item, 1);
  EXPECT_EQ(map.Text(3), "third line");
  EXPECT_EQ(map.Text(99), "");
  EXPECT_NEAR(map.Price(), 0.01, 1e-12);
  map.taxable = 2;  // only exactly 1 counts
  map.shipped = 1;
  EXPECT_FALSE(map.Taxable());
  EXPECT_TRUE(map.Shipped());
  EXPECT_FALSE(map.AskQuantity());
}

// One category whose one item entry is a well-formed object of another type: a category or
// a collection, each with no elements.
std::string OneCategoryHolding(uint16_t type) {
  // The inner entry starts at byte 6 + 2 + 6 = 14, the position the error must name. It is
  // complete, so reading it succeeds and the failure comes from the check of its type.
  ObjectWriter writer;
  writer.WriteCollectionHeader({1, 10, 5});
  writer.WriteUint16(kCatalogCategoryType);
  writer.WriteCollectionHeader({1, 10, 5});
  writer.WriteUint16(type);
  writer.WriteCollectionHeader({0, 10, 5});
  if (type == kCatalogCategoryType) {
    for (size_t i = 0; i < kCatalogTextCount; ++i) writer.WriteText("", kCatalogTextMax);
  }
  // These are the texts of the outer category, which follow its items.
  for (size_t i = 0; i < kCatalogTextCount; ++i) writer.WriteText("", kCatalogTextMax);
  return writer.bytes();
}

// A damaged file and what the reader must find wrong with it.
struct DamageCase {
  // damage changes the encoded sample in place or replaces it, and error needs to be just a part
  // of the message, so some cases leave out the byte position.
  const char* name;
  std::function<void(std::string&)> damage;
  const char* error;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter, which
// has no output operator of its own.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.error);
}

// Positions count from the start of the file: cutting at 16 + 100 gives byte 116, and the aux
// text's length byte is at 16 + 306 = 322. Where the category's type is changed to the item type,
// its bytes still read as an item, because the length bytes then fall on a small count and on zero
// padding. The entry is therefore refused for its type and not for a bad text.
const DamageCase kDamageCases[] = {
    {"empty file", [](std::string& b) { b.clear(); }, "data ends early at byte 0"},
    {"short header", [](std::string& b) { b.resize(5); }, "data ends early at byte 5"},
    {"ends inside an item", [](std::string& b) { b.resize(kFirstItemRecord + 100); },
     "data ends early at byte 116"},
    {"ends before the last text", [](std::string& b) { b.pop_back(); }, "data ends early"},
    {"negative catalog count", [](std::string& b) { PutU16(b, 0, 0xFFFF); },
     "collection count -1 at byte 0"},
    {"huge catalog count", [](std::string& b) { PutU16(b, 0, 0x7FFF); },
     "collection count 32767 at byte 0"},
    {"count larger than the data", [](std::string& b) { PutU16(b, 0, 4); }, "data ends early"},
    {"negative item count", [](std::string& b) { PutU16(b, kFirstItemsHeader, 0x8000); },
     "collection count -32768 at byte 8"},
    {"unknown category type", [](std::string& b) { PutU16(b, kFirstCategory, 1052); },
     "unknown type number 1052 at byte 6"},
    {"unknown item type", [](std::string& b) { PutU16(b, kSecondItem, 7); },
     "unknown type number 7 at byte 417"},
    {"item where a category belongs",
     [](std::string& b) { PutU16(b, kFirstCategory, kCatalogItemType); },
     "an entry that is not a category at byte 6"},
    {"category where an item belongs",
     [](std::string& b) { b = OneCategoryHolding(kCatalogCategoryType); },
     "an entry that is not an item at byte 14"},
    {"collection where an item belongs",
     [](std::string& b) { b = OneCategoryHolding(kCollectionType); },
     "an entry that is not an item at byte 14"},
    {"name length above 50", [](std::string& b) { b[kFirstItemRecord] = 51; },
     "text length 51 above 50 at byte 16"},
    {"aux text length above 79", [](std::string& b) { b[kFirstItemRecord + kTextsSize] = '\xFF'; },
     "text length 255 above 79 at byte 322"},
    {"category line length above 50", [](std::string& b) { b[kFirstCategoryTexts + 51] = 60; },
     "text length 60 above 50"},
};

class CatalogDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CatalogDamageTest, LeavesTheCatalogEmptyAndSaysWhy) {
  std::string bytes = EncodeCatalog(SampleCatalog());
  GetParam().damage(bytes);
  // Starts with a filled catalog, so the check for zero categories proves that a failed decode
  // clears it.
  Catalog loaded = SampleCatalog();
  std::string error;
  EXPECT_FALSE(DecodeCatalog(bytes, &loaded, &error));
  EXPECT_EQ(loaded.CategoryCount(), 0u);
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so "empty file" becomes empty_file. Two case names that differ just in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Files, CatalogDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(CatalogDamageTest, DeeplyNestedCollectionsAreDamageNotAStackOverflow) {
  // Catalog count 1, then collection inside collection, far deeper than allowed.
  std::string bytes("\x01\0\x0A\0\x05\0", 6);
  // Each 8 bytes hold a type number and a header with count 1, limit 1 and delta 1, so every level
  // announces the next as its one element. The expected message shows that the depth ends the
  // reading, not the end of the data.
  for (int i = 0; i < 100000; ++i) bytes += std::string("\x32\0\x01\0\x01\0\x01\0", 8);
  Catalog loaded;
  std::string error;
  EXPECT_FALSE(DecodeCatalog(bytes, &loaded, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(CatalogFuzzTest, RandomMutationsNeverCrashAndLeaveAllOrNothing) {
  const std::string valid = EncodeCatalog(SampleCatalog());
  // The fixed seed makes a failing round come back when the same build runs again.
  std::mt19937 random(1052);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = valid;
    int mutations = 1 + static_cast<int>(random() % 8);
    for (int m = 0; m < mutations; ++m) {
      size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0:
          bytes[at] = static_cast<char>(random());
          break;
        case 1:
          bytes.resize(at);
          break;
        case 2:
          // Inserts one to four copies of a byte, which shifts every later field out of place.
          bytes.insert(at, 1 + random() % 4, static_cast<char>(random()));
          break;
        default:
          // A two-byte write at the last byte would run past the end, so that position is left
          // alone.
          if (at + 1 < bytes.size()) PutU16(bytes, at, static_cast<uint16_t>(random()));
      }
      // Cutting at position 0 empties the string, and the next random() % bytes.size() would then
      // divide by zero.
      if (bytes.empty()) break;
    }
    Catalog loaded;
    std::string error;
    // Some mutations touch only padding, a price or a letter and still decode, so both outcomes
    // are accepted. What is checked is that the result, the error text and the catalog agree.
    if (DecodeCatalog(bytes, &loaded, &error)) {
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_EQ(loaded.CategoryCount(), 0u);
      EXPECT_FALSE(error.empty());
    }
  }
}

// LoadCatalog on the test host's files.
class LoadCatalogTest : public ::testing::Test {
 protected:
  std::unique_ptr<Catalog> Load() {
    // Copies each line, because the view passed in may point to a temporary string that is gone
    // once the log call returns.
    return LoadCatalog(host_.files(), [this](std::string_view line) { log_.emplace_back(line); });
  }
  platform::FakeHost host_;
  std::vector<std::string> log_;
};

TEST_F(LoadCatalogTest, MissingFileGivesAnEmptyCatalogSilently) {
  std::unique_ptr<Catalog> catalog = Load();
  EXPECT_EQ(catalog->CategoryCount(), 0u);
  EXPECT_EQ(catalog->file_name, "CATALOG.MRK");
  EXPECT_EQ(catalog->current_category, -1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(LoadCatalogTest, LoadsAFileLargerThanTheBufferAndLogsIt) {
  Catalog big = SampleCatalog();
  // Thirty more items of 403 bytes bring the file from 2560 to 14650 bytes.
  for (int i = 0; i < 30; ++i) big.categories[2].items.push_back(big.categories[0].items[0]);
  // The name is in lower case while LoadCatalog asks for CATALOG.MRK, so this also relies on the
  // host matching names without regard to case.
  host_.WriteFile("catalog.mrk", EncodeCatalog(big));
  std::unique_ptr<Catalog> catalog = Load();
  ExpectSameCatalog(big, *catalog);
  EXPECT_EQ(log_, std::vector<std::string>{"Loading Catalog..."});
  DisposeCatalog(catalog);
  EXPECT_EQ(catalog, nullptr);
}

TEST_F(LoadCatalogTest, DamagedFileGivesAnEmptyCatalogAndOneLogLine) {
  std::string bytes = EncodeCatalog(SampleCatalog());
  // The cut falls in the zero padding of the last description line, so even missing padding counts
  // as damage. The reported position is the new end of the data, byte 2550.
  bytes.resize(bytes.size() - 10);
  host_.WriteFile("CATALOG.MRK", bytes);
  std::unique_ptr<Catalog> catalog = Load();
  EXPECT_EQ(catalog->CategoryCount(), 0u);
  // Must stop the test on failure, since the lines below index into log_.
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0], "Loading Catalog...");
  EXPECT_EQ(log_[1], "CATALOG.MRK is damaged, no catalog loaded: data ends early at byte " +
                         std::to_string(bytes.size()));
}

}  // namespace
}  // namespace mrk
