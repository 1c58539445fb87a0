/*
 * Supplies the answers given when no device layer is installed, and the shared steps that real
 * layers build on. OpenPort fixes the order of an open and calls virtual operations for each step,
 * so a layer changes the steps but not the sequence. Results travel through the kit's status word,
 * which the shared code reads back after a call to learn whether it failed.
 */
#include "comm/device_layer.h"

#include "comm/comm_kit.h"

namespace comm {

void DeviceLayer::NoLayer() { kit_.set_status(status::kNoDeviceLayer); }

void DeviceLayer::OpenPort(ComPort*& port, uint8_t port_number, int32_t baud, Parity parity,
                           uint8_t data_bits, uint8_t stop_bits, uint16_t input_size,
                           uint16_t output_size, uint16_t options) {
  OpenPortAsIs(port, port_number, input_size, output_size);
  if (port == nullptr) return;
  SetLineParams(*port, baud, parity, data_bits, stop_bits);
  if (kit_.status() != status::kOk) {
    // Disarming may overwrite the status, so the line-setting code is saved and put back.
    // Releasing comes last because it frees the record that DisarmPort works on.
    CommStatus code = kit_.status();
    DisarmPort(*port, true);
    ReleasePort(port);
    kit_.set_status(code);
    return;
  }
  ApplyOpenOptions(*port, options);
}

void DeviceLayer::ApplyOpenOptions(ComPort&, uint16_t) {}

// The raw pointer is taken before the move hands the record to the registry, which owns it from
// then on. Add returns 0 when no slot is free.
ComPort* DeviceLayer::RegisterPort(std::unique_ptr<ComPort> record) {
  ComPort* port = record.get();
  if (kit_.registry().Add(std::move(record)) == 0) {
    kit_.set_status(status::kNoFreeSlot);
    return nullptr;
  }
  return port;
}

// Needs a registered, non-null port. Other copies of the pointer dangle afterwards; only the
// caller's is cleared.
void DeviceLayer::ReleasePort(ComPort*& port) {
  kit_.registry().Remove(port->registry_slot());  // frees the record and its rings
  port = nullptr;
}

void DeviceLayer::OpenPortAsIs(ComPort*& port, uint8_t, uint16_t, uint16_t) {
  // Makes OpenPort stop at its null check, before it tries to set the line.
  port = nullptr;
  NoLayer();
}

void DeviceLayer::ClosePort(ComPort*&) { NoLayer(); }

void DeviceLayer::SetLineParams(ComPort&, int32_t, Parity, uint8_t, uint8_t) { NoLayer(); }

LineParams DeviceLayer::GetLineParams(ComPort&, bool) {
  NoLayer();
  return {};
}

void DeviceLayer::SetModemLines(ComPort&, bool, bool) { NoLayer(); }

void DeviceLayer::GetModemLines(ComPort&, bool& dtr, bool& rts) {
  dtr = rts = false;
  NoLayer();
}

uint8_t DeviceLayer::ReadChar(ComPort&) {
  NoLayer();
  return 0xFF;
}

uint8_t DeviceLayer::PeekInput(ComPort&, uint16_t) {
  NoLayer();
  return 0xFF;
}

void DeviceLayer::WriteChar(ComPort&, uint8_t) { NoLayer(); }

// Relies on WriteChar resetting the status on entry. A failure at the third byte returns 2, the
// index of the first byte not written; length 0 leaves the status alone.
size_t DeviceLayer::WriteEach(ComPort& port, const uint8_t* data, size_t length) {
  size_t written = 0;
  while (written < length) {
    WriteChar(port, data[written]);
    if (kit_.status() != status::kOk) break;
    ++written;
  }
  return written;
}
void DeviceLayer::KickTransmitter(ComPort&) { NoLayer(); }

bool DeviceLayer::InputReady(ComPort&) {
  NoLayer();
  return false;
}

bool DeviceLayer::OutputReady(ComPort&) {
  NoLayer();
  return false;
}

// Looks at the ring only and leaves the status alone, so a layer with a buffer behind the ring has
// to override it.
bool DeviceLayer::OutputDrained(ComPort& port) { return port.output().empty(); }

void DeviceLayer::SendBreakSignal(ComPort&) { NoLayer(); }
void DeviceLayer::ArmPort(ComPort&, bool) { NoLayer(); }
void DeviceLayer::DisarmPort(ComPort&, bool) { NoLayer(); }
void DeviceLayer::SnapshotUart(ComPort&, UartSnapshot&) { NoLayer(); }
void DeviceLayer::RestoreUart(ComPort&, const UartSnapshot&) { NoLayer(); }

void DeviceLayer::ReportError(ComPort&, CommStatus code) { kit_.set_status(code); }

void DeviceLayer::OverridePortTable(uint8_t, uint16_t, uint8_t, uint8_t) { NoLayer(); }

// With plain codes 12922 becomes 2922; otherwise the code is stored whole.
void DeviceLayer::ReportThroughPort(ComPort& port, CommStatus code) {
  kit_.set_status(port.plain_status() ? status::Base(code) : code);
}

}  // namespace comm
