#ifndef COMM_DRIVER_LAYER_H_
#define COMM_DRIVER_LAYER_H_

#include <cstdint>
#include <memory>

#include "comm/device_layer.h"
#include "pc/machine.h"

namespace comm {

// The serial drivers' software interrupt.
constexpr uint8_t kSerialDriverInterrupt = 0x14;

// A driver call: AH the function, DX the port (0 = COM1), the other registers as regs holds
// them; regs comes back as the driver leaves it.
inline void CallDriverInPlace(pc::Machine& machine, uint8_t function, uint8_t port_number,
                              pc::Registers& regs) {
  regs.set_ah(function);
  regs.dx = port_number;
  machine.Interrupt(kSerialDriverInterrupt, regs);
}

// The same on a copy of the registers given, which is returned.
inline pc::Registers CallDriver(pc::Machine& machine, uint8_t function, uint8_t port_number,
                                pc::Registers regs = {}) {
  CallDriverInPlace(machine, function, port_number, regs);
  return regs;
}

// Builds the register set of a call with AL (and optionally BX) given.
inline pc::Registers WithAl(uint8_t al, uint16_t bx = 0) {
  pc::Registers regs;
  regs.set_al(al);
  regs.bx = bx;
  return regs;
}

// What the FOSSIL and DigiBoard layers share: the port sits on a serial driver behind
// interrupt 14h, which owns the buffers and the interrupts. The record has no rings (sizes FFFFh
// until a driver says better), its output is not buffered and it allows no block copy, so block
// writes go character by character. There is no UART to arm, snapshot or look up, nothing to
// peek at and no transmitter to kick; both drivers answer the status call the same way.
class DriverLayer : public DeviceLayer {
 public:
  explicit DriverLayer(CommKit& kit);

  void ClosePort(ComPort*& port) override;
  uint8_t PeekInput(ComPort& port, uint16_t n) override;
  void KickTransmitter(ComPort& port) override;
  bool InputReady(ComPort& port) override;
  void ArmPort(ComPort& port, bool hook_vector) override;
  void DisarmPort(ComPort& port, bool restore_vector) override;
  void SnapshotUart(ComPort& port, UartSnapshot& snapshot) override;
  void RestoreUart(ComPort& port, const UartSnapshot& snapshot) override;
  void ReportError(ComPort& port, CommStatus code) override;
  void OverridePortTable(uint8_t port_number, uint16_t base, uint8_t irq, uint8_t vector) override;

 protected:
  // Status bits (AH) of the status call.
  static constexpr uint8_t kStatus = 0x03;
  static constexpr uint8_t kDataReady = 0x01;

  // A driver call on the port: AH the function, DX the port number, the other registers as
  // regs holds them; regs comes back as the driver leaves it. The calls made for every
  // character build their registers in place like this, with no copies on the way.
  void CallInPlace(uint8_t function, const ComPort& port, pc::Registers& regs) {
    CallDriverInPlace(machine_, function, port.port_number(), regs);
  }
  // The same on a copy of the registers given, which is returned.
  pc::Registers Call(uint8_t function, const ComPort& port, pc::Registers regs = {});
  // The call of function once for each byte of data, with AL := the byte and the other
  // registers as regs holds them, ending after the first answer with every bit of stop_mask in
  // AH. regs comes back as the last answer; returns the number of calls made.
  size_t CallForEachByte(uint8_t function, const ComPort& port, const uint8_t* data, size_t length,
                         uint8_t stop_mask, pc::Registers& regs) {
    regs.set_ah(function);
    regs.dx = port.port_number();
    return machine_.InterruptEachByte(kSerialDriverInterrupt, regs, data, length, stop_mask);
  }
  // A record for port_number with the default options and no rings; nullptr and kNoMemory
  // when there is no memory for it.
  std::unique_ptr<ComPort> NewRecord(uint8_t port_number);
  // The status call: keeps AH and AL in the line and modem status images and returns AH.
  uint8_t RefreshStatus(ComPort& port);

 private:
  pc::Machine& machine_;  // the kit's, looked up once: every character is a driver call
};

}  // namespace comm

#endif  // COMM_DRIVER_LAYER_H_
