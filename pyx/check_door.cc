#include "pyx/check_door.h"

#include "kit/day_file_gate.h"
#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/fixed_amount.h"
#include "kit/written_file_link.h"
#include "pyx/check_record.h"
#include "table/dbf_format.h"

namespace pyx {

CheckDoor::CheckDoor(kit::Door& door)
    : door_(door),
      store_(*door.host.files, *door.host.clock),
      flow_(door, config_, [this](const CheckTransaction& check) {
        // A table the control center packed meanwhile is left alone: the check goes into the
        // day's next table.
        table_name_ = kit::StoreInDayFile(
            *door_.host.files, *door_.host.clock, table_name_, table::kTableExtension,
            // StoreCheck makes sure of the table under the gate.
            [](const std::string&) {},
            [this, &check](platform::File&, const std::string& name) {
              StoreCheck(door_, config_, store_, name, check);
            });
      }) {}

void CheckDoor::TakeSetting(std::string_view key, std::string_view value) {
  ApplySetting(config_, key, value);
}

void CheckDoor::StartUp() {
  kit::RequireMerchantCode(door_, kit::kMerchantCodeKey, config_.merchant.merchant_code);
  flow_.ResetTransaction();
}

void CheckDoor::PrepareSession() {
  kit::CheckFixedAmount(door_, config_.hand_off.force_amount);
  door_.exits.Install([this](platform::ExitState&) { store_.CloseTables(); });
  table_name_ =
      kit::DayFileName(*door_.host.files, door_.host.clock->Now(), config_.merchant.merchant_code);
  kit::RefuseLinkAt(door_, table_name_ + std::string(table::kTableExtension));
  kit::RequireWritableDayFile(door_, table_name_ + std::string(table::kTableExtension),
                              [this] { EnsureCheckTable(store_, table_name_); });
}

}  // namespace pyx
