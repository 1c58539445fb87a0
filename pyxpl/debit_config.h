#ifndef PYXPL_DEBIT_CONFIG_H_
#define PYXPL_DEBIT_CONFIG_H_

#include <string>
#include <string_view>

#include "kit/merchant_identity.h"
#include "kit/payment_hand_off.h"

namespace pyxpl {

// The paperless door's own settings of the configuration file. Strings start empty; an absent
// key keeps that value.
struct DebitConfig {
  // The processor's mailing address and information telephone number, shown by the
  // authorization text.
  std::string processor_address;   // PROCESSORADDRESS
  std::string processor_phone;     // PROCESSORPHONE
  kit::MerchantIdentity merchant;  // PLMERCHANTCODE names the day's file
  kit::PaymentHandOff hand_off;    // the fixed amount and the prefilled answers
};

// Stores one setting (key upper-cased) when it is one of the paperless door's keys.
void ApplySetting(DebitConfig& config, std::string_view key, std::string_view value);

}  // namespace pyxpl

#endif  // PYXPL_DEBIT_CONFIG_H_
