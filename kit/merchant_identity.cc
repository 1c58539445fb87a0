/*
 * Stores a merchant code by looking its key up in a rule table, so ApplySetting itself names no
 * key and no field.
 */
#include "kit/merchant_identity.h"

#include "kit/config_rules.h"

namespace kit {

namespace {

const KeyRule<MerchantIdentity> kKeys[] = {
    TextKey(kMerchantCodeKey, Store::kUpper, kConfigLineMax, &MerchantIdentity::merchant_code),
    TextKey(kPlMerchantCodeKey, Store::kUpper, kConfigLineMax, &MerchantIdentity::pl_merchant_code),
};

}  // namespace

void ApplySetting(MerchantIdentity& identity, std::string_view key, std::string_view value) {
  ApplyRules(kKeys, identity, key, value);
}

}  // namespace kit
