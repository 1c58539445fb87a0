#ifndef PYX_CHECK_DOOR_H_
#define PYX_CHECK_DOOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/flow_door.h"
#include "pyx/check_config.h"
#include "pyx/check_flow.h"
#include "table/table_store.h"

namespace kit {
class Door;
}

namespace pyx {

// The paper-check door as the kit runs it: the check flow, the day's table and its storage.
//
//   kit::Door door(host.platform(), arguments);
//   pyx::CheckDoor check_door(door);
//   return kit::RunDoor(door, check_door);
class CheckDoor : public kit::FlowDoor<CheckFlow, CheckConfig> {
 public:
  // door must outlive the flow; the flow must outlive RunDoor (its exit handler closes the
  // tables).
  explicit CheckDoor(kit::Door& door);

  // The door's start-up: the answers prefilled.
  void StartUp() override;
  // Ends the door when FORCEAMOUNT is no valid amount; installs the handler that closes the
  // tables on every way out, names the day's table and makes it whole: created when missing,
  // completed when left empty or cut short. A table that cannot be written ends the door here,
  // before the first question.
  void PrepareSession() override;

  // The day's table, without its ".DBF": the one named at start, then the one the check went
  // into (the day's next when the control center packed that one meanwhile).
  const std::string& table_name() const { return table_name_; }

 private:
  // Stores the check in the day's table, or the day's next when that one was packed.
  void StoreInDayTable(const CheckTransaction& check);

  table::TableStore store_;
  std::string table_name_;
};

}  // namespace pyx

#endif  // PYX_CHECK_DOOR_H_
