/*
 * Binds the two processor keys to their DebitConfig fields and passes each setting to the kit's
 * rules, together with the merchant and hand-off parts that the kit fills itself.
 */
#include "pyxpl/debit_config.h"

#include "kit/config_rules.h"

namespace pyxpl {

namespace {

using kit::kConfigLineMax;
using kit::KeyRule;
using kit::Store;
using kit::TextKey;

const KeyRule<DebitConfig> kKeys[] = {
    TextKey("PROCESSORADDRESS", Store::kAsWritten, kConfigLineMax, &DebitConfig::processor_address),
    TextKey("PROCESSORPHONE", Store::kAsWritten, kConfigLineMax, &DebitConfig::processor_phone),
};

}  // namespace

void ApplySetting(DebitConfig& config, std::string_view key, std::string_view value) {
  kit::ApplyRules(kKeys, config, key, value, config.merchant, config.hand_off);
}

}  // namespace pyxpl
