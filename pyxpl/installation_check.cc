/*
 * Checks the configuration first, since that fills in the merchant code which the payment door
 * check is then given.
 */
#include "pyxpl/installation_check.h"

#include "kit/merchant_identity.h"
#include "pyxpl/debit_record.h"

namespace pyxpl {

void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name) {
  kit::MerchantIdentity merchant;
  check.CheckConfigFile(config_name, kit::SinkInto(merchant));
  kit::CheckPaymentDoor(check, kit::kPlMerchantCodeKey, merchant.pl_merchant_code, "paperless file",
                        kDebitFileExtension);
}

}  // namespace pyxpl
