#ifndef KIT_FLOW_DOOR_H_
#define KIT_FLOW_DOOR_H_

#include <cstdint>
#include <string_view>
#include <utility>

#include "kit/door_run.h"

namespace kit {

class Door;

// A door as the kit runs it, made of its own settings and its caller flow (a CallerFlow): the
// door's keys of the configuration file go into Config through Config's ApplySetting, and the
// first screen, every key and the end of the session go to the flow. A door adds its start-up,
// its day file and its storage through the other hooks of DoorFlow.
//
//   class CheckDoor : public kit::FlowDoor<CheckFlow, CheckConfig> {
//    public:
//     explicit CheckDoor(kit::Door& door) : FlowDoor(door, store_function) {}
//   };
template <typename Flow, typename Config>
class FlowDoor : public DoorFlow {
 public:
  void TakeSetting(std::string_view key, std::string_view value) override {
    ApplySetting(config_, key, value);
  }
  void ShowFirstScreen() override { flow_.Start(); }
  void HandleKey(uint8_t key) override { flow_.HandleKey(key); }
  bool Finished() const override { return flow_.Finished(); }

  Flow& flow() { return flow_; }
  Config& config() { return config_; }

 protected:
  // The flow is made of the door, the settings and flow_arguments. door must outlive this.
  template <typename... FlowArguments>
  explicit FlowDoor(Door& door, FlowArguments&&... flow_arguments)
      : door_(door), flow_(door, config_, std::forward<FlowArguments>(flow_arguments)...) {}

  Door& door() { return door_; }

 private:
  Door& door_;
  Config config_;
  Flow flow_;
};

}  // namespace kit

#endif  // KIT_FLOW_DOOR_H_
