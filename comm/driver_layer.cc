/*
 * Carries out the port operations that are the same for the drivers behind interrupt 14h. One
 * status call feeds both status images in the record, and InputReady takes its answer from the
 * same call. Errors are reported through the port. Operations that would need a UART or a ring of
 * the kit's own touch no hardware.
 */
#include "comm/driver_layer.h"

#include <new>

#include "comm/comm_kit.h"

namespace comm {
namespace {

// The ring size a record shows until the driver tells its buffer sizes.
constexpr uint16_t kUnknownSize = 0xFFFF;

}  // namespace

DriverLayer::DriverLayer(CommKit& kit) : DeviceLayer(kit), machine_(kit.machine()) {}

pc::Registers DriverLayer::Call(uint8_t function, const ComPort& port, pc::Registers regs) {
  return CallDriver(machine_, function, port.port_number(), regs);
}

std::unique_ptr<ComPort> DriverLayer::NewRecord(uint8_t port_number) {
  // The nothrow form returns null when memory runs out, which the test below relies on; plain new
  // would throw instead.
  std::unique_ptr<ComPort> record(new (std::nothrow) ComPort(port_number, *this));
  if (!record) {
    kit().set_status(status::kNoMemory);
    return nullptr;
  }
  record->set_options(option::kDefault);
  record->input().SetSizeWithoutStorage(kUnknownSize);
  record->output().SetSizeWithoutStorage(kUnknownSize);
  return record;
}

void DriverLayer::ClosePort(ComPort*& port) {
  kit().set_status(status::kOk);
  // A null port counts as already closed and leaves the status at kOk.
  if (port == nullptr) return;
  ReleasePort(port);
}

uint8_t DriverLayer::RefreshStatus(ComPort& port) {
  pc::Registers reply;
  CallInPlace(kStatus, port, reply);
  port.SetStatusImages(reply.ah(), reply.al());
  return reply.ah();
}

bool DriverLayer::InputReady(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kDataReady) != 0;
}

uint8_t DriverLayer::PeekInput(ComPort& port, uint16_t) {
  kit().set_status(status::kOk);
  // Peeking always ends as no data, even when the driver holds characters, so callers must use
  // InputReady to learn whether one waits.
  ReportError(port, status::ViaPort(status::kNoData));
  return 0xFF;
}

void DriverLayer::KickTransmitter(ComPort&) {}
void DriverLayer::ArmPort(ComPort&, bool) { kit().set_status(status::kOk); }
void DriverLayer::DisarmPort(ComPort&, bool) { kit().set_status(status::kOk); }
void DriverLayer::SnapshotUart(ComPort&, UartSnapshot&) { kit().set_status(status::kOk); }
void DriverLayer::RestoreUart(ComPort&, const UartSnapshot&) { kit().set_status(status::kOk); }
void DriverLayer::OverridePortTable(uint8_t, uint16_t, uint8_t, uint8_t) {
  kit().set_status(status::kOk);
}

void DriverLayer::ReportError(ComPort& port, CommStatus code) { ReportThroughPort(port, code); }

}  // namespace comm
