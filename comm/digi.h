#ifndef COMM_DIGI_H_
#define COMM_DIGI_H_

#include <cstdint>

#include "comm/device_layer.h"

namespace comm {

// Puts the port interface on a DigiBoard multiport adapter's driver through its extended
// interrupt 14h functions. The driver owns the buffers, the interrupts and (when set) the flow
// control; the port record keeps the settings, the last status bytes and the driver's buffer
// sizes. The port is left as it is at close.
class DigiLayer : public DeviceLayer {
 public:
  explicit DigiLayer(CommKit& kit) : DeviceLayer(kit) {}

  void OpenPort(ComPort*& port, uint8_t port_number, int32_t baud, Parity parity, uint8_t data_bits,
                uint8_t stop_bits, uint16_t input_size, uint16_t output_size,
                uint16_t options) override;
  void OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t input_size,
                    uint16_t output_size) override;
  void ClosePort(ComPort*& port) override;
  void SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                     uint8_t stop_bits) override;
  LineParams GetLineParams(ComPort& port, bool from_hardware) override;
  void SetModemLines(ComPort& port, bool dtr, bool rts) override;
  void GetModemLines(ComPort& port, bool& dtr, bool& rts) override;
  uint8_t ReadChar(ComPort& port) override;
  uint8_t PeekInput(ComPort& port, uint16_t n) override;
  void WriteChar(ComPort& port, uint8_t c) override;
  void KickTransmitter(ComPort& port) override;
  bool InputReady(ComPort& port) override;
  bool OutputReady(ComPort& port) override;
  bool OutputDrained(ComPort& port) override;
  void SendBreakSignal(ComPort& port) override;
  void ArmPort(ComPort& port, bool hook_vector) override;
  void DisarmPort(ComPort& port, bool restore_vector) override;
  void SnapshotUart(ComPort& port, UartSnapshot& snapshot) override;
  void RestoreUart(ComPort& port, const UartSnapshot& snapshot) override;
  void ReportError(ComPort& port, CommStatus code) override;
  void OverridePortTable(uint8_t port_number, uint16_t base, uint8_t irq, uint8_t vector) override;

  // The driver's flow control: hold the caller back when high_mark characters wait and let go
  // below low_mark. Options 01h DTR, 02h RTS are dropped to hold; 04h DSR, 08h CTS must be up
  // to send.
  void SetDigiFlow(ComPort& port, uint16_t high_mark, uint16_t low_mark, uint8_t options);
  void ClearDigiFlow(ComPort& port);
  // Asks the driver for the status, returns the modem status byte, then image &= keep_mask.
  uint8_t TakeDigiModemStatus(ComPort& port, uint8_t keep_mask);

 private:
  pc::Registers Call(uint8_t function, const ComPort& port, pc::Registers regs = {});
  uint8_t RefreshStatus(ComPort& port);
  void ReleasePort(ComPort*& port);
  // AH = FFh after a call reports kDriverFailed through the port; true when it did.
  bool DriverFailed(ComPort& port, const pc::Registers& regs);
};

}  // namespace comm

#endif  // COMM_DIGI_H_
