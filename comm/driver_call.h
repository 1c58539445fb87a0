#ifndef COMM_DRIVER_CALL_H_
#define COMM_DRIVER_CALL_H_

#include <cstdint>

#include "pc/machine.h"

namespace comm {

// The serial drivers' software interrupt.
constexpr uint8_t kSerialDriverInterrupt = 0x14;

// A driver call: AH the function, DX the port (0 = COM1), the other registers as given.
// Returns the registers as the driver leaves them.
inline pc::Registers CallDriver(pc::Machine& machine, uint8_t function, uint8_t port_number,
                                pc::Registers regs = {}) {
  regs.set_ah(function);
  regs.dx = port_number;
  machine.Interrupt(kSerialDriverInterrupt, regs);
  return regs;
}

// Builds the register set of a call with AL (and optionally BX) given.
inline pc::Registers WithAl(uint8_t al, uint16_t bx = 0) {
  pc::Registers regs;
  regs.set_al(al);
  regs.bx = bx;
  return regs;
}

}  // namespace comm

#endif  // COMM_DRIVER_CALL_H_
