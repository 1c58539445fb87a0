/*
 * Connects the check flow with the day's table on disk. StartUp checks the merchant code and
 * resets the flow, PrepareSession names the table and makes it writable, and a completed check
 * comes back through the function given to FlowDoor. table_name_ links these steps: it has to be
 * set before a check can be stored, and storing may change it.
 */
#include "pyx/check_door.h"

#include "kit/day_file_gate.h"
#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/fixed_amount.h"
#include "kit/written_file_link.h"
#include "pyx/check_record.h"
#include "table/dbf_format.h"
#include "table/dos_file.h"

namespace pyx {

CheckDoor::CheckDoor(kit::Door& door)
    : FlowDoor(door, [this](const CheckTransaction& check) { StoreInDayTable(check); }),
      store_(*door.host.files, *door.host.clock) {}

// StoreInDayFile gets the current name and returns the one really used, which table_name() then
// reports: C50AB123 becomes C51AB123 when C50AB123.SNT has appeared.
void CheckDoor::StoreInDayTable(const CheckTransaction& check) {
  platform::FileSystem& files = *door().host.files;
  kit::DayFileKind table{table::kTableExtension,
                         [&files](const std::string& path, std::unique_ptr<platform::File>* out) {
                           return table::OpenShared(files, path, out);
                         },
                         [this](const std::string& name) { EnsureCheckTable(store_, name); }};
  // A table the control center packed meanwhile is left alone: the check goes into the day's
  // next table. The check is appended in the gate's own open file.
  table_name_ = kit::StoreInDayFile(
      files, *door().host.clock, table_name_, table,
      [this, &check](const std::shared_ptr<platform::File>& file, const std::string& name) {
        StoreCheck(door(), config(), store_, name, file, check);
      });
}

void CheckDoor::StartUp() {
  kit::RequireMerchantCode(door(), kit::kMerchantCodeKey, config().merchant.merchant_code);
  flow().ResetTransaction();
}

void CheckDoor::PrepareSession() {
  kit::CheckFixedAmount(door(), config().hand_off.force_amount);
  // Installed before the table is first made, so that a halt in the steps below also closes what
  // store_ holds open.
  door().exits.Install([this](platform::ExitState&) { store_.CloseTables(); });
  table_name_ = kit::DayFileName(*door().host.files, door().host.clock->Now(),
                                 config().merchant.merchant_code);
  kit::RefuseLinkAt(door(), table_name_ + std::string(table::kTableExtension));
  kit::RequireWritableDayFile(door(), table_name_ + std::string(table::kTableExtension),
                              [this] { EnsureCheckTable(store_, table_name_); });
}

}  // namespace pyx
