#ifndef KIT_MERCHANT_IDENTITY_H_
#define KIT_MERCHANT_IDENTITY_H_

#include <string>
#include <string_view>

namespace kit {

// The installation's merchant identity: the 5-character codes of the two payment doors, which
// name their day files and go into every record. The control center shows both. Kept whole as
// written (upper-cased), so that the start-up check sees a code that is too long.
struct MerchantIdentity {
  std::string merchant_code;     // MERCHANTCODE (paper checks)
  std::string pl_merchant_code;  // PLMERCHANTCODE (paperless debits)
};

constexpr std::string_view kMerchantCodeKey = "MERCHANTCODE";
constexpr std::string_view kPlMerchantCodeKey = "PLMERCHANTCODE";

// Stores one setting (key upper-cased) when it is one of the two codes.
void ApplySetting(MerchantIdentity& identity, std::string_view key, std::string_view value);

}  // namespace kit

#endif  // KIT_MERCHANT_IDENTITY_H_
