#ifndef MRK_ORDER_DOOR_H_
#define MRK_ORDER_DOOR_H_

#include <cstdint>
#include <string_view>

#include "kit/flow_door.h"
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
class OrderDoor : public kit::FlowDoor<OrderFlow, OrderConfig> {
 public:
  // door must outlive the flow. Gives the door its log tag.
  explicit OrderDoor(kit::Door& door);

  // Refuses to start when the payment door cannot be run.
  void StartUp() override;
  // Logs the start banner.
  void PrepareSession() override;
  void SessionEnding() override;
};

}  // namespace mrk

#endif  // MRK_ORDER_DOOR_H_
