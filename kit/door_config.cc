/*
 * Binds the shared configuration keys to the fields of DoorConfig in one rule table, which
 * ApplySetting hands to ApplyRules for each setting it receives.
 */
#include "kit/door_config.h"

#include "kit/config_rules.h"

namespace kit {

namespace {

const KeyRule<DoorConfig> kKeys[] = {
    TextKey("ALLCAPS", Store::kUpper, kConfigLineMax, &DoorConfig::all_caps),
    TextKey("CHARSET", Store::kUpper, kConfigLineMax, &DoorConfig::charset),
    NodeKey("CHARSET", &DoorConfig::node_charsets),
};

}  // namespace

void ApplySetting(DoorConfig& config, std::string_view key, std::string_view value) {
  ApplyRules(kKeys, config, key, value);
}

}  // namespace kit
