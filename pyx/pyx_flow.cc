/*
 * Connects the check question flow to the day's table: the callback given to flow_ reads
 * table_name_ when a check is stored, so PrepareSession must have named the table by then.
 */
#include "pyx/pyx_flow.h"

#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door_main.h"
#include "kit/fixed_amount.h"
#include "pyx/check_record.h"

namespace pyx {

PyxFlow::PyxFlow(kit::Door& door)
    : door_(door),
      store_(*door.host.files, *door.host.clock),
      flow_(door, [this](const CheckTransaction& check) {
        StoreCheck(door_, store_, table_name_, check);
      }) {}

void PyxFlow::StartUp() {
  kit::RequireMerchantCode(door_, "MERCHANTCODE", door_.config.merchant_code);
  flow_.ResetTransaction();
}

void PyxFlow::PrepareSession() {
  kit::CheckFixedAmount(door_);
  // Installed before EnsureCheckTable, so the handler is in place once tables come into use.
  door_.exits.Install([this](platform::ExitState&) { store_.CloseTables(); });
  table_name_ =
      kit::DayFileName(*door_.host.files, door_.host.clock->Now(), door_.config.merchant_code);
  EnsureCheckTable(store_, table_name_);
}

}  // namespace pyx
