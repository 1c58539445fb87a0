#ifndef MRK_ORDER_CONFIG_H_
#define MRK_ORDER_CONFIG_H_

#include <array>
#include <string>
#include <string_view>

namespace mrk {

// The order entry door's own settings of the configuration file. Strings start empty and
// numbers 0; an absent key keeps that value.
struct OrderConfig {
  std::string mrk_title;                   // MRKTITLE: the store's title
  std::string mrk_tax_state;               // MRKTAXSTATE: whose residents pay sales tax
  double mrk_tax_rate = 0;                 // MRKTAXRATE: sales tax in percent
  double mrk_ship_flat = 0;                // MRKSHIPFLAT: flat shipping charge
  double mrk_ship_pound = 0;               // MRKSHIPPOUND: shipping charge per pound
  std::array<std::string, 4> mrk_address;  // MRKADDRESS1..4: the store's address lines
  std::string mrk_program;                 // MRKPROGRAM: the payment door's command
};

// Stores one setting (key upper-cased) when it is one of the order entry door's keys.
void ApplySetting(OrderConfig& config, std::string_view key, std::string_view value);

}  // namespace mrk

#endif  // MRK_ORDER_CONFIG_H_
