#ifndef KIT_CONFIG_RULES_H_
#define KIT_CONFIG_RULES_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/config.h"

namespace kit {

// A table of key rules says how a settings record takes its keys: which key fills which field and
// how the value is stored. Each program keeps the table of its own keys beside its settings:
//
//   const KeyRule<Settings> kKeys[] = {TextKey("PAYTO", Store::kAsWritten, 40, &Settings::pay_to),
//                                      Int16Key("REJECTNUM", &Settings::reject_num)};
//   void ApplySetting(Settings& s, std::string_view key, std::string_view value) {
//     ApplyRules(kKeys, s, key, value);
//   }
//
// Every key of the table is compared with every line, so the last line of a key wins.

// How a key's value is stored.
enum class Store {
  kAsWritten,  // text in its own letter case, cut to the rule's limit
  kUpper,      // text upper-cased, cut to the rule's limit
  kInt16,      // a signed 16-bit integer (its low bits)
  kReal,       // a real number
  kByNode,     // the key followed by a node number (CHARSET2): upper-cased text for that node
  kCustom,     // the rule's own function stores the value
};

template <typename Settings>
struct KeyRule {
  std::string_view key;
  Store store;
  size_t max = kConfigLineMax;  // for text
  std::string Settings::*text = nullptr;
  int16_t Settings::*number = nullptr;
  double Settings::*real = nullptr;
  std::map<int, std::string> Settings::*by_node = nullptr;
  void (*custom)(Settings&, std::string_view value) = nullptr;
};

template <typename Settings>
constexpr KeyRule<Settings> TextKey(std::string_view key, Store store, size_t max,
                                    std::string Settings::*field) {
  return {.key = key, .store = store, .max = max, .text = field};
}
template <typename Settings>
constexpr KeyRule<Settings> Int16Key(std::string_view key, int16_t Settings::*field) {
  return {.key = key, .store = Store::kInt16, .number = field};
}
template <typename Settings>
constexpr KeyRule<Settings> RealKey(std::string_view key, double Settings::*field) {
  return {.key = key, .store = Store::kReal, .real = field};
}
// KEY<node>: the key followed by 1 to 3 digits.
template <typename Settings>
constexpr KeyRule<Settings> NodeKey(std::string_view key,
                                    std::map<int, std::string> Settings::*field) {
  return {.key = key, .store = Store::kByNode, .by_node = field};
}
template <typename Settings>
constexpr KeyRule<Settings> CustomKey(std::string_view key,
                                      void (*store)(Settings&, std::string_view value)) {
  return {.key = key, .store = Store::kCustom, .custom = store};
}

// The text a kAsWritten or kUpper rule stores.
std::string StoredText(Store store, size_t max, std::string_view value);
// The node of a key that is stem followed by 1 to 3 digits (CHARSET2 for CHARSET); -1 for any
// other key.
int NodeOfKey(std::string_view key, std::string_view stem);
// The value a kInt16 or kReal rule stores.
int16_t StoredInt16(std::string_view value);
double StoredReal(std::string_view value);

// Stores value into settings by every rule of the table whose key it is, then into each of the
// record's parts (settings records of their own, such as the merchant identity) through their
// own ApplySetting.
template <typename Settings, typename... Parts>
void ApplyRules(std::type_identity_t<std::span<const KeyRule<Settings>>> rules, Settings& settings,
                std::string_view key, std::string_view value, Parts&... parts) {
  for (const KeyRule<Settings>& rule : rules) {
    if (rule.store == Store::kByNode) {
      int node = NodeOfKey(key, rule.key);
      if (node >= 0) (settings.*rule.by_node)[node] = StoredText(Store::kUpper, rule.max, value);
      continue;
    }
    if (key != rule.key) continue;
    switch (rule.store) {
      case Store::kAsWritten:
      case Store::kUpper:
        settings.*rule.text = StoredText(rule.store, rule.max, value);
        break;
      case Store::kInt16:
        settings.*rule.number = StoredInt16(value);
        break;
      case Store::kReal:
        settings.*rule.real = StoredReal(value);
        break;
      case Store::kCustom:
        rule.custom(settings, value);
        break;
      case Store::kByNode:
        break;
    }
  }
  (ApplySetting(parts, key, value), ...);
}

}  // namespace kit

#endif  // KIT_CONFIG_RULES_H_
