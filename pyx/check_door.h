#ifndef PYX_CHECK_DOOR_H_
#define PYX_CHECK_DOOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/door_run.h"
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
class CheckDoor : public kit::DoorFlow {
 public:
  // door must outlive the flow; the flow must outlive RunDoor (its exit handler closes the
  // tables).
  explicit CheckDoor(kit::Door& door);

  // The door's own keys of the configuration file.
  void TakeSetting(std::string_view key, std::string_view value) override;
  // The door's start-up: the answers prefilled.
  void StartUp() override;
  // Ends the door when FORCEAMOUNT is no valid amount; installs the handler that closes the
  // tables on every way out, names the day's table and makes it whole: created when missing,
  // completed when left empty or cut short. A table that cannot be written ends the door here,
  // before the first question.
  void PrepareSession() override;
  void ShowFirstScreen() override { flow_.Start(); }
  void HandleKey(uint8_t key) override { flow_.HandleKey(key); }
  bool Finished() const override { return flow_.Finished(); }

  // The day's table, without its ".DBF": the one named at start, then the one the check went
  // into (the day's next when the control center packed that one meanwhile).
  const std::string& table_name() const { return table_name_; }
  CheckFlow& flow() { return flow_; }
  CheckConfig& config() { return config_; }

 private:
  kit::Door& door_;
  CheckConfig config_;
  table::TableStore store_;
  std::string table_name_;
  CheckFlow flow_;
};

}  // namespace pyx

#endif  // PYX_CHECK_DOOR_H_
