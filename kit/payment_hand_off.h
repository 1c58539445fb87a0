#ifndef KIT_PAYMENT_HAND_OFF_H_
#define KIT_PAYMENT_HAND_OFF_H_

#include <string>
#include <string_view>

namespace kit {

// What the order entry door hands a payment door in the lines it appends to its copy of the
// configuration: the fixed amount, the display file shown with it and the customer's details,
// which prefill the payment door's answers. A SysOp may set them too. Strings start empty.
struct PaymentHandOff {
  std::string force_amount;  // FORCEAMOUNT: when not empty, the amount is fixed and not asked
  std::string force_disp;    // FORCEDISP: the display file shown with a fixed amount
  std::string temp_name;     // TEMPNAME
  std::string temp_addr1;    // TEMPADDR1
  std::string temp_addr2;    // TEMPADDR2 (no door reads it)
  std::string temp_city;     // TEMPCITY
  std::string temp_state;    // TEMPSTATE
  std::string temp_zip;      // TEMPZIP
  std::string temp_phone;    // TEMPPHONE
  std::string temp_country;  // TEMPCOUNTRY (no door reads it)
};

// Stores one setting (key upper-cased) when it is one of the hand-off's keys.
void ApplySetting(PaymentHandOff& hand_off, std::string_view key, std::string_view value);

}  // namespace kit

#endif  // KIT_PAYMENT_HAND_OFF_H_
