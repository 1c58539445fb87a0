#ifndef COMM_DEVICE_LAYER_H_
#define COMM_DEVICE_LAYER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "comm/port.h"
#include "comm/status.h"

namespace comm {

class CommKit;

// The table of port operations of one device layer. This base is the table a program starts
// with: every operation sets kNoDeviceLayer and the boolean ones answer false; ReportError only
// sets the status. A layer overrides what it can do and leaves the rest. Every operation sets
// the kit's status to 0 on entry and leaves the first failure in it.
class DeviceLayer {
 public:
  explicit DeviceLayer(CommKit& kit) : kit_(kit) {}
  virtual ~DeviceLayer() = default;
  DeviceLayer(const DeviceLayer&) = delete;
  DeviceLayer& operator=(const DeviceLayer&) = delete;

  // Opens port_number (0 = COM1) and sets *port, which stays nullptr on failure. The same in
  // every layer: OpenPortAsIs, then SetLineParams; when the line cannot be set the port is
  // disarmed and released again and the status keeps the line-setting code; otherwise the
  // layer takes the options (ApplyOpenOptions).
  void OpenPort(ComPort*& port, uint8_t port_number, int32_t baud, Parity parity, uint8_t data_bits,
                uint8_t stop_bits, uint16_t input_size, uint16_t output_size, uint16_t options);
  // As OpenPort, keeping the line settings found.
  virtual void OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t input_size,
                            uint16_t output_size);
  // Releases everything and sets port to nullptr; nullptr does nothing.
  virtual void ClosePort(ComPort*& port);
  // Baud 0 keeps the rate where the layer allows it.
  virtual void SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                             uint8_t stop_bits);
  virtual LineParams GetLineParams(ComPort& port, bool from_hardware);
  virtual void SetModemLines(ComPort& port, bool dtr, bool rts);
  virtual void GetModemLines(ComPort& port, bool& dtr, bool& rts);
  // The next character; FFh and a no-data status when none is waiting.
  virtual uint8_t ReadChar(ComPort& port);
  // The n-th waiting character (1 = next) without taking it.
  virtual uint8_t PeekInput(ComPort& port, uint16_t n);
  virtual void WriteChar(ComPort& port, uint8_t c);
  // WriteChar for each byte of data in order, up to the first that fails; the number written.
  // The kit's string and block writes go through it. A layer whose WriteChar is one driver call
  // makes the calls as one run.
  virtual size_t WriteEach(ComPort& port, const uint8_t* data, size_t length);
  virtual void KickTransmitter(ComPort& port);
  virtual bool InputReady(ComPort& port);
  virtual bool OutputReady(ComPort& port);
  // True when everything written has left: the port's ring and whatever the layer's driver or
  // chip still holds behind it.
  virtual bool OutputDrained(ComPort& port);
  virtual void SendBreakSignal(ComPort& port);
  virtual void ArmPort(ComPort& port, bool hook_vector);
  virtual void DisarmPort(ComPort& port, bool restore_vector);
  virtual void SnapshotUart(ComPort& port, UartSnapshot& snapshot);
  virtual void RestoreUart(ComPort& port, const UartSnapshot& snapshot);
  // Leaves code in the status; a port with plain codes keeps only the base.
  virtual void ReportError(ComPort& port, CommStatus code);
  // Each non-zero argument replaces that entry of the layer's port table.
  virtual void OverridePortTable(uint8_t port_number, uint16_t base, uint8_t irq, uint8_t vector);

 protected:
  CommKit& kit() { return kit_; }
  // ReportError as every layer does it.
  void ReportThroughPort(ComPort& port, CommStatus code);

  // What the layer does with OpenPort's options once the line is set; by default nothing.
  virtual void ApplyOpenOptions(ComPort& port, uint16_t options);
  // Puts a new record in the lowest free registry slot and returns it; nullptr (the record is
  // destroyed) and kNoFreeSlot when all slots are taken.
  ComPort* RegisterPort(std::unique_ptr<ComPort> record);
  // Unregisters and frees an open port (its record and rings) and sets port to nullptr.
  virtual void ReleasePort(ComPort*& port);

 private:
  void NoLayer();
  CommKit& kit_;
};

}  // namespace comm

#endif  // COMM_DEVICE_LAYER_H_
