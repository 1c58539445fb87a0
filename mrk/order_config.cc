/*
 * Maps the order entry door's configuration keys to the fields of OrderConfig. The kKeys table
 * pairs a key with its storing rule, and ApplySetting hands the table and one setting to
 * kit::ApplyRules.
 */
#include "mrk/order_config.h"

#include "kit/config_rules.h"

namespace mrk {

namespace {

using kit::CustomKey;
using kit::kConfigLineMax;
using kit::KeyRule;
using kit::RealKey;
using kit::Store;
using kit::TextKey;

// MRKADDRESS<n + 1>: address line n, as written.
template <size_t n>
void StoreAddress(OrderConfig& config, std::string_view value) {
  config.mrk_address[n] = kit::StoredText(Store::kAsWritten, kConfigLineMax, value);
}

// The 50 for MRKTITLE equals the width in which the order flow centres the title. The address keys
// go through functions because a pointer to member cannot name one element of an array.
const KeyRule<OrderConfig> kKeys[] = {
    TextKey("MRKTITLE", Store::kAsWritten, 50, &OrderConfig::mrk_title),
    TextKey("MRKTAXSTATE", Store::kAsWritten, kConfigLineMax, &OrderConfig::mrk_tax_state),
    RealKey("MRKTAXRATE", &OrderConfig::mrk_tax_rate),
    RealKey("MRKSHIPFLAT", &OrderConfig::mrk_ship_flat),
    RealKey("MRKSHIPPOUND", &OrderConfig::mrk_ship_pound),
    CustomKey("MRKADDRESS1", &StoreAddress<0>),
    CustomKey("MRKADDRESS2", &StoreAddress<1>),
    CustomKey("MRKADDRESS3", &StoreAddress<2>),
    CustomKey("MRKADDRESS4", &StoreAddress<3>),
    TextKey("MRKPROGRAM", Store::kUpper, kConfigLineMax, &OrderConfig::mrk_program),
};

}  // namespace

void ApplySetting(OrderConfig& config, std::string_view key, std::string_view value) {
  kit::ApplyRules(kKeys, config, key, value);
}

}  // namespace mrk
