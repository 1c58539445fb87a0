#ifndef KIT_DOOR_PORT_H_
#define KIT_DOOR_PORT_H_

#include <cstdint>
#include <string>

#include "kit/caller_port.h"
#include "kit/dropfile.h"

namespace kit {

struct Door;

// The front end's choice from the command line and DOOR.SYS.
struct PortChoice {
  char DeviceChoice = 'U';  // 'U' UART, 'D' DigiBoard, 'F' FOSSIL
  uint8_t PortNumber = 0;   // 0 = local, 1..8 = COM1..COM8
  int32_t LockedRate = 0;
  uint8_t IrqOverride = 0;
  uint16_t BaseOverride = 0;
  bool seven_data_bits = false;  // DOOR.SYS line 3 is "7": 7 data bits, even parity
};

// The device chosen by the parameters: 'D' or 'F' from a parameter that begins with "/" or "-"
// (or with the letter itself), else 'U'.
char DeviceFromParameters(const DoorArguments& arguments);

// Start-up step 5: installs the front end's exit handler, chooses the device layer and reads
// the port, its rate and the overrides. A line 1 that does not begin with "COM" ends the program.
void ChoosePort(Door& door);

}  // namespace kit

#endif  // KIT_DOOR_PORT_H_
