/*
 * Maps a one-character country answer to address text, giving nothing for any but Canada and
 * Mexico.
 */
#include "mrk/customer_account.h"

namespace mrk {

std::string CountrySuffix(const CustomerAccount& account) {
  if (account.country.size() != 1) return {};
  if (account.country[0] == kCanada) return " Canada";
  if (account.country[0] == kMexico) return " Mexico";
  return {};
}

}  // namespace mrk
