/*
 * Fills a PaymentHandOff from configuration settings, one key and value at a time. A single table
 * pairs each key with the string member it sets, and the shared rule code searches that table.
 */
#include "kit/payment_hand_off.h"

#include "kit/config_rules.h"

namespace kit {

namespace {

using H = PaymentHandOff;

// Each row reaches its field through a pointer to member, so a new key needs both a member in the
// struct and a row here.
const KeyRule<H> kKeys[] = {
    TextKey("FORCEAMOUNT", Store::kUpper, 7, &H::force_amount),
    TextKey("FORCEDISP", Store::kUpper, 8, &H::force_disp),
    TextKey("TEMPNAME", Store::kAsWritten, kConfigLineMax, &H::temp_name),
    TextKey("TEMPADDR1", Store::kAsWritten, kConfigLineMax, &H::temp_addr1),
    TextKey("TEMPADDR2", Store::kAsWritten, kConfigLineMax, &H::temp_addr2),
    TextKey("TEMPCITY", Store::kAsWritten, kConfigLineMax, &H::temp_city),
    TextKey("TEMPSTATE", Store::kAsWritten, kConfigLineMax, &H::temp_state),
    TextKey("TEMPZIP", Store::kAsWritten, kConfigLineMax, &H::temp_zip),
    TextKey("TEMPPHONE", Store::kAsWritten, kConfigLineMax, &H::temp_phone),
    TextKey("TEMPCOUNTRY", Store::kAsWritten, kConfigLineMax, &H::temp_country),
};

}  // namespace

void ApplySetting(PaymentHandOff& hand_off, std::string_view key, std::string_view value) {
  ApplyRules(kKeys, hand_off, key, value);
}

}  // namespace kit
