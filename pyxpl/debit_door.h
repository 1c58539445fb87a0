#ifndef PYXPL_DEBIT_DOOR_H_
#define PYXPL_DEBIT_DOOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/flow_door.h"
#include "pyxpl/debit_config.h"
#include "pyxpl/debit_flow.h"

namespace kit {
class Door;
}

namespace pyxpl {

// The paperless door as the kit runs it: the debit flow and the day's transaction file.
//
//   kit::Door door(host.platform(), arguments);
//   pyxpl::DebitDoor debit_door(door);
//   return kit::RunDoor(door, debit_door);
class DebitDoor : public kit::FlowDoor<DebitFlow, DebitConfig> {
 public:
  // door must outlive the flow.
  explicit DebitDoor(kit::Door& door);

  // The debit cleared, with the door's merchant code.
  void StartUp() override;
  // Ends the door when FORCEAMOUNT is no valid amount; names the day's file and makes sure it
  // can be written (without creating it), so the caller is never asked for a debit that could
  // not be stored.
  void PrepareSession() override;

  // The day's file, without its ".CLV": the one named at start, then the one the debit went
  // into (the day's next when the control center packed that one meanwhile).
  const std::string& day_file_name() const { return day_file_name_; }

 private:
  std::string day_file_name_;
};

}  // namespace pyxpl

#endif  // PYXPL_DEBIT_DOOR_H_
