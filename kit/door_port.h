#ifndef KIT_DOOR_PORT_H_
#define KIT_DOOR_PORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/caller_port.h"
#include "kit/dropfile.h"

namespace kit {

struct Door;

// The front end's choice from the command line and DOOR.SYS.
struct PortChoice {
  char device_choice = 'U';  // 'U' UART, 'D' DigiBoard, 'F' FOSSIL
  uint8_t port_number = 0;   // 0 = local, 1..8 = COM1..COM8
  int32_t locked_rate = 0;
  uint8_t irq_override = 0;
  uint16_t base_override = 0;
  bool seven_data_bits = false;  // DOOR.SYS line 3 is "7": 7 data bits, even parity
};

// The device a parameter chooses: 'D' or 'F' for one that begins with "/" or "-" and that
// letter in either case and holds no other "/" or "\\" (that is a host path), else '\0'.
char DeviceSwitch(std::string_view parameter);
// The device chosen by the parameters: the last switch among them, else 'U'.
char DeviceFromParameters(const DoorArguments& arguments);

// Installs the front end's exit handler, chooses the device layer and reads
// the port, its rate and the overrides. A line 1 that is not "COM" and a digit ends the program.
void ChoosePort(Door& door);

}  // namespace kit

#endif  // KIT_DOOR_PORT_H_
