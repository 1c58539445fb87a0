/*
 * Converts raw setting text into the forms the rule tables store, and reads the node number off
 * the end of a key.
 */
#include "kit/config_rules.h"

#include "kit/text.h"

namespace kit {

namespace {

constexpr size_t kNodeDigitsMax = 3;

}  // namespace

std::string StoredText(Store store, size_t max, std::string_view value) {
  return store == Store::kUpper ? Cut(UpperCase(value), max) : Cut(value, max);
}

int NodeOfKey(std::string_view key, std::string_view stem) {
  // With stem "CHARSET", "CHARSET12" gives 12; "CHARSET", "CHARSETX" and "CHARSET1234" give -1.
  if (key.size() <= stem.size() || !key.starts_with(stem)) return -1;
  std::string_view node = key.substr(stem.size());
  if (node.size() > kNodeDigitsMax ||
      node.find_first_not_of("0123456789") != std::string_view::npos) {
    return -1;
  }
  return ParseInteger(node);
}

int16_t StoredInt16(std::string_view value) { return static_cast<int16_t>(ParseInteger(value)); }

double StoredReal(std::string_view value) { return ParseReal(value); }

}  // namespace kit
