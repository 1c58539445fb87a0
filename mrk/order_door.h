#ifndef MRK_ORDER_DOOR_H_
#define MRK_ORDER_DOOR_H_

#include <cstdint>
#include <string_view>

#include "kit/door_run.h"
#include "mrk/order_config.h"
#include "mrk/order_flow.h"

namespace kit {
class Door;
}

namespace mrk {

// The order entry door as the kit runs it.
//
//   kit::Door door(host.platform(), arguments);
//   mrk::OrderDoor order_door(door);
//   return kit::RunDoor(door, order_door);
class OrderDoor : public kit::DoorFlow {
 public:
  // door must outlive the flow. Gives the door its log tag.
  explicit OrderDoor(kit::Door& door);

  // The door's own keys of the configuration file.
  void TakeSetting(std::string_view key, std::string_view value) override;
  // Refuses to start when the payment door cannot be run.
  void StartUp() override;
  // Logs the start banner.
  void PrepareSession() override;
  void ShowFirstScreen() override { flow_.Start(); }
  void HandleKey(uint8_t key) override { flow_.HandleKey(key); }
  bool Finished() const override { return flow_.Finished(); }
  void SessionEnding() override;

  OrderFlow& flow() { return flow_; }
  OrderConfig& config() { return config_; }

 private:
  kit::Door& door_;
  OrderConfig config_;
  OrderFlow flow_;
};

}  // namespace mrk

#endif  // MRK_ORDER_DOOR_H_
