#ifndef KIT_PORT_CHOICE_H_
#define KIT_PORT_CHOICE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/caller_port.h"
#include "kit/dropfile.h"
#include "kit/port_layer.h"

namespace kit {

class Door;

// The front end's choice from the command line and DOOR.SYS.
struct PortChoice {
  Device device_choice = Device::kUart;
  uint8_t port_number = 0;  // 0 = local, 1..8 = COM1..COM8
  int32_t locked_rate = 0;
  uint8_t irq_override = 0;
  uint16_t base_override = 0;
  bool seven_data_bits = false;  // DOOR.SYS line 3 is "7": 7 data bits, even parity
};

// The device a parameter chooses: DigiBoard or FOSSIL for one that begins with "/" or "-" and
// the device's letter in either case and holds no other "/" or "\\" (that is a host path),
// else none.
Device DeviceSwitch(std::string_view parameter);
// The device chosen by the parameters: the last switch among them, else the UART.
Device DeviceFromParameters(const DoorArguments& arguments);

// Installs the front end's exit handler, chooses the device layer and reads
// the port, its rate and the overrides. A line 1 that is not "COM" and a digit ends the program.
void ChoosePort(Door& door);

}  // namespace kit

#endif  // KIT_PORT_CHOICE_H_
