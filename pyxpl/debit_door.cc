#include "pyxpl/debit_door.h"

#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/fixed_amount.h"
#include "kit/written_file_link.h"
#include "pyxpl/debit_record.h"

namespace pyxpl {

DebitDoor::DebitDoor(kit::Door& door)
    : door_(door), flow_(door, config_, [this](DebitTransaction& debit) {
        WriteDebitTransaction(door_, debit, day_file_name_);
      }) {}

void DebitDoor::TakeSetting(std::string_view key, std::string_view value) {
  ApplySetting(config_, key, value);
}

void DebitDoor::StartUp() {
  kit::RequireMerchantCode(door_, kit::kPlMerchantCodeKey, config_.merchant.pl_merchant_code);
  flow_.ResetTransaction();
}

void DebitDoor::PrepareSession() {
  kit::CheckFixedAmount(door_, config_.hand_off.force_amount);
  day_file_name_ = kit::DayFileName(*door_.host.files, door_.host.clock->Now(),
                                    config_.merchant.pl_merchant_code);
  kit::RefuseLinkAt(door_, day_file_name_ + std::string(kDebitFileExtension));
}

}  // namespace pyxpl
