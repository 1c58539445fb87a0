/*
 * Fills merchant from the configuration first, because the payment-door checks that follow need
 * its merchant code as well as the table extension.
 */
#include "pyx/installation_check.h"

#include "kit/merchant_identity.h"
#include "table/dbf_format.h"

namespace pyx {

void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name) {
  kit::MerchantIdentity merchant;
  check.CheckConfigFile(config_name, kit::SinkInto(merchant));
  kit::CheckPaymentDoor(check, kit::kMerchantCodeKey, merchant.merchant_code, "check table",
                        table::kTableExtension);
}

}  // namespace pyx
