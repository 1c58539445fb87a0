#ifndef COMM_FOSSIL_H_
#define COMM_FOSSIL_H_

#include <cstdint>

#include "comm/driver_layer.h"

namespace comm {

// Puts the port interface on a FOSSIL driver (revision 5 functions) through interrupt 14h.
// The driver keeps the buffers and handles the interrupts; the port record keeps only the
// settings and the line and modem status the driver last returned. Output is unbuffered on the
// kit's side and the option word is always the default.
class FossilLayer : public DriverLayer {
 public:
  static constexpr uint8_t kHighestPort = 3;
  static constexpr uint16_t kSignature = 0x1954;  // AX after a successful initialise

  explicit FossilLayer(CommKit& kit) : DriverLayer(kit) {}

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

 protected:
  // Deinitialises the driver's port too.
  void ReleasePort(ComPort*& port) override;

 private:
  void Deinitialise(uint8_t port_number);
  void NotSupported(ComPort& port);
};

}  // namespace comm

#endif  // COMM_FOSSIL_H_
