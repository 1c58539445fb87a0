#ifndef KIT_DOOR_PORT_H_
#define KIT_DOOR_PORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/comm_kit.h"
#include "kit/caller_port.h"
#include "kit/port_choice.h"

namespace kit {

class Door;

// The caller's port through the communications kit, opened with the doors' fixed settings on the
// device layer chosen at start-up. Port 0 is local mode: nothing is opened and the carrier is
// always present.
class DoorPort : public CallerPort {
 public:
  DoorPort(Door& door, comm::CommKit& comm, const PortChoice& choice);
  ~DoorPort() override;

  void OpenDoorPort() override;
  void CloseDoorPort() override;
  bool PortIsOpen() const override { return port_is_open_; }
  void Send(std::string_view bytes) override;
  bool CallerCharReady() override;
  uint8_t ReadCallerChar() override;
  bool CarrierPresent() override;
  comm::CommKit* transfer_kit() override { return &comm_; }
  comm::ComPort* transfer_port() override { return port_is_open_ ? port_ : nullptr; }

 private:
  void OpenThroughUart();
  // Ends the program after "Error Opening Port." and why: the message of a failure code (none
  // for a code without one), else the given reason (a line that could not be opened).
  [[noreturn]] void FailOpen(uint16_t code, std::string why);
  void LogHostProblems();

  Door& door_;
  comm::CommKit& comm_;
  PortChoice choice_;
  bool local_only_ = false;
  bool port_is_open_ = false;
  bool fifo_on_ = false;
  comm::ComPort* port_ = nullptr;
};

}  // namespace kit

#endif  // KIT_DOOR_PORT_H_
