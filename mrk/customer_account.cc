#include "mrk/customer_account.h"

namespace mrk {

std::string CountrySuffix(const CustomerAccount& account) {
  if (account.Country.size() != 1) return {};
  if (account.Country[0] == kCanada) return " Canada";
  if (account.Country[0] == kMexico) return " Mexico";
  return {};
}

}  // namespace mrk
