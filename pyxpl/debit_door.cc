#include "pyxpl/debit_door.h"

#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/fixed_amount.h"
#include "pyxpl/debit_record.h"

namespace pyxpl {

DebitDoor::DebitDoor(kit::Door& door)
    : door_(door), flow_(door, [this](DebitTransaction& debit) {
        WriteDebitTransaction(door_, debit, day_file_name_);
      }) {}

void DebitDoor::StartUp() {
  kit::RequireMerchantCode(door_, "PLMERCHANTCODE", door_.config.pl_merchant_code);
  flow_.ResetTransaction();
}

void DebitDoor::PrepareSession() {
  kit::CheckFixedAmount(door_);
  day_file_name_ =
      kit::DayFileName(*door_.host.files, door_.host.clock->Now(), door_.config.pl_merchant_code);
}

}  // namespace pyxpl
