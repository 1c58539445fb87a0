/*
 * Ties the paper-check door's configuration keys to members of CheckConfig in one table, which
 * ApplySetting hands to the kit together with the merchant and hand-off parts.
 */
#include "pyx/check_config.h"

#include "kit/config_rules.h"

namespace pyx {

namespace {

using kit::Int16Key;
using kit::kConfigLineMax;
using kit::KeyRule;
using kit::Store;
using kit::TextKey;

// A text rule holds the key, the letter case to store, the greatest length and the member:
// "SUB_ID=abcdefg" is stored as "ABCDE".
const KeyRule<CheckConfig> kKeys[] = {
    TextKey("PAYTO", Store::kAsWritten, 40, &CheckConfig::pay_to),
    TextKey("CK_VERIFY", Store::kUpper, kConfigLineMax, &CheckConfig::ck_verify),
    TextKey("CK_GUAR", Store::kUpper, kConfigLineMax, &CheckConfig::ck_guar),
    TextKey("SUB_ID", Store::kUpper, 5, &CheckConfig::sub_id),
    Int16Key("REJECTNUM", &CheckConfig::reject_num),
    Int16Key("REJECTCHECK", &CheckConfig::reject_check),
    Int16Key("REJECTROUTE", &CheckConfig::reject_route),
    Int16Key("REJECTACCT", &CheckConfig::reject_acct),
};

}  // namespace

void ApplySetting(CheckConfig& config, std::string_view key, std::string_view value) {
  kit::ApplyRules(kKeys, config, key, value, config.merchant, config.hand_off);
}

}  // namespace pyx
