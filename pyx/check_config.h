#ifndef PYX_CHECK_CONFIG_H_
#define PYX_CHECK_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/merchant_identity.h"
#include "kit/payment_hand_off.h"

namespace pyx {

// The paper-check door's own settings of the configuration file. Strings start empty and
// numbers 0; an absent key keeps that value.
struct CheckConfig {
  std::string pay_to;     // PAYTO: the payee printed on the check picture
  std::string ck_verify;  // CK_VERIFY: "T" marks each record verified
  std::string ck_guar;    // CK_GUAR: "T" marks each record guaranteed
  std::string sub_id;     // SUB_ID: the SUB_ID field of each record
  // Failure limits (0: none): REJECTNUM is one limit for six answers at once.
  int16_t reject_num = 0;          // REJECTNUM
  int16_t reject_check = 0;        // REJECTCHECK
  int16_t reject_route = 0;        // REJECTROUTE
  int16_t reject_acct = 0;         // REJECTACCT
  kit::MerchantIdentity merchant;  // MERCHANTCODE names the day's table
  kit::PaymentHandOff hand_off;    // the fixed amount and the prefilled answers
};

// Stores one setting (key upper-cased) when it is one of the paper-check door's keys.
void ApplySetting(CheckConfig& config, std::string_view key, std::string_view value);

}  // namespace pyx

#endif  // PYX_CHECK_CONFIG_H_
