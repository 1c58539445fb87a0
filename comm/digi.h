#ifndef COMM_DIGI_H_
#define COMM_DIGI_H_

#include <cstdint>

#include "comm/driver_layer.h"

namespace comm {

// Puts the port interface on a DigiBoard multiport adapter's driver through its extended
// interrupt 14h functions. The driver owns the buffers, the interrupts and (when set) the flow
// control; the port record keeps the settings, the last status bytes and the driver's buffer
// sizes. The port is left as it is at close.
class DigiLayer : public DriverLayer {
 public:
  explicit DigiLayer(CommKit& kit) : DriverLayer(kit) {}

  void OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t input_size,
                    uint16_t output_size) override;
  void SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                     uint8_t stop_bits) override;
  LineParams GetLineParams(ComPort& port, bool from_hardware) override;
  void SetModemLines(ComPort& port, bool dtr, bool rts) override;
  void GetModemLines(ComPort& port, bool& dtr, bool& rts) override;
  uint8_t ReadChar(ComPort& port) override;
  void WriteChar(ComPort& port, uint8_t c) override;
  size_t WriteEach(ComPort& port, const uint8_t* data, size_t length) override;
  bool OutputReady(ComPort& port) override;
  bool OutputDrained(ComPort& port) override;
  void SendBreakSignal(ComPort& port) override;

  // The driver's flow control: hold the caller back when high_mark characters wait and let go
  // below low_mark. Options 01h DTR, 02h RTS are dropped to hold; 04h DSR, 08h CTS must be up
  // to send.
  void SetDigiFlow(ComPort& port, uint16_t high_mark, uint16_t low_mark, uint8_t options);
  void ClearDigiFlow(ComPort& port);
  // Asks the driver for the status, returns the modem status byte, then image &= keep_mask.
  uint8_t TakeDigiModemStatus(ComPort& port, uint8_t keep_mask);

 protected:
  // Takes the options; option 4000h switches the driver's flow control off.
  void ApplyOpenOptions(ComPort& port, uint16_t options) override;

 private:
  // AH = FFh after a call reports kDriverFailed through the port; true when it did.
  bool DriverFailed(ComPort& port, const pc::Registers& regs);
};

}  // namespace comm

#endif  // COMM_DIGI_H_
