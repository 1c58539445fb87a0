#include "comm/fossil.h"

#include <memory>
#include <new>

#include "comm/comm_kit.h"
#include "comm/driver_call.h"

namespace comm {
namespace {

// Driver functions.
constexpr uint8_t kSetLine = 0x00;
constexpr uint8_t kTransmit = 0x01;
constexpr uint8_t kReceive = 0x02;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kInitialise = 0x04;
constexpr uint8_t kDeinitialise = 0x05;

// Status bits in AH.
constexpr uint8_t kDataReady = 0x01;
constexpr uint8_t kRoomToSend = 0x20;
constexpr uint8_t kOutputEmpty = 0x40;
constexpr uint8_t kTimedOut = 0x07;  // all three low bits: the call timed out

struct BaudCode {
  int32_t baud;
  uint8_t code;  // AL bits 7..5 of function 00h
};
constexpr BaudCode kBaudCodes[] = {{300, 2},  {600, 3},  {1200, 4},  {2400, 5},
                                   {4800, 6}, {9600, 7}, {19200, 0}, {38400, 1}};

// Parity in AL bits 4..3: none 0, odd 1, even 3.
struct ParityCode {
  Parity parity;
  uint8_t code;
};
constexpr ParityCode kParityCodes[] = {{Parity::kNone, 0}, {Parity::kOdd, 1}, {Parity::kEven, 3}};

const BaudCode* FindBaud(int32_t baud) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.baud == baud) return &entry;
  }
  return nullptr;
}

const ParityCode* FindParity(Parity parity) {
  for (const ParityCode& entry : kParityCodes) {
    if (entry.parity == parity) return &entry;
  }
  return nullptr;
}

}  // namespace

void FossilLayer::OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t, uint16_t) {
  kit().set_status(status::kOk);
  port = nullptr;
  if (port_number > kHighestPort) {
    kit().set_status(status::kBadPortNumber);
    return;
  }
  pc::Registers reply = CallDriver(kit().machine(), kInitialise, port_number, WithAl(0));
  if (reply.ax != kSignature) {
    kit().set_status(status::kNoFossil);
    return;
  }
  std::unique_ptr<ComPort> record(new (std::nothrow) ComPort);
  if (!record) {
    Deinitialise(port_number);
    kit().set_status(status::kNoMemory);
    return;
  }
  record->port_number = port_number;
  record->options = option::kDefault;
  record->input.SetSizeWithoutStorage(0xFFFF);
  record->output.SetSizeWithoutStorage(0xFFFF);
  record->close_layer = this;
  ComPort* opened = record.get();
  if (kit().registry().Add(std::move(record)) == 0) {
    Deinitialise(port_number);
    kit().set_status(status::kNoFreeSlot);
    return;
  }
  port = opened;
}

void FossilLayer::OpenPort(ComPort*& port, uint8_t port_number, int32_t baud, Parity parity,
                           uint8_t data_bits, uint8_t stop_bits, uint16_t input_size,
                           uint16_t output_size, uint16_t) {
  OpenPortAsIs(port, port_number, input_size, output_size);
  if (port == nullptr) return;
  SetLineParams(*port, baud, parity, data_bits, stop_bits);
  if (kit().status() != status::kOk) {
    CommStatus code = kit().status();
    ReleasePort(port);
    kit().set_status(code);
  }
}

void FossilLayer::ClosePort(ComPort*& port) {
  kit().set_status(status::kOk);
  if (port == nullptr) return;
  ReleasePort(port);
}

void FossilLayer::ReleasePort(ComPort*& port) {
  Deinitialise(port->port_number);
  kit().registry().Remove(port->registry_slot);
  port = nullptr;
}

void FossilLayer::Deinitialise(uint8_t port_number) {
  CallDriver(kit().machine(), kDeinitialise, port_number);
}

void FossilLayer::SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                                uint8_t stop_bits) {
  kit().set_status(status::kOk);
  const BaudCode* baud_code = FindBaud(baud);
  if (baud_code == nullptr) {
    ReportError(port, status::kBadBaud);
    return;
  }
  const ParityCode* parity_code = FindParity(parity);
  if (parity_code == nullptr) {
    ReportError(port, status::kBadParity);
    return;
  }
  // AL: baud code in bits 7..5, parity 4..3, stop bits 2, data bits 1..0.
  uint8_t line = static_cast<uint8_t>((data_bits - 5) + 4 * (stop_bits - 1) +
                                      8 * parity_code->code + 32 * baud_code->code);
  pc::Registers regs = WithAl(line);
  regs.set_ah(kSetLine);
  regs.dx = port.port_number & 0x07;
  uint16_t sent = regs.ax;
  kit().machine().Interrupt(kSerialDriverInterrupt, regs);
  if (regs.ax == sent) {
    ReportError(port, status::kBadPortNumber);
    return;
  }
  port.line_status_image = regs.ah();
  port.modem_status_image = regs.al();
  port.baud = baud;
  port.parity = parity;
  port.data_bits = data_bits;
  port.stop_bits = stop_bits;
}

LineParams FossilLayer::GetLineParams(ComPort& port, bool from_hardware) {
  kit().set_status(status::kOk);
  if (from_hardware) {
    NotSupported(port);
    return {0, Parity::kNone, 5, 1};
  }
  return {port.baud, port.parity, port.data_bits, port.stop_bits};
}

void FossilLayer::SetModemLines(ComPort& port, bool, bool) {
  kit().set_status(status::kOk);
  NotSupported(port);
}

void FossilLayer::GetModemLines(ComPort& port, bool& dtr, bool& rts) {
  kit().set_status(status::kOk);
  dtr = rts = false;
  NotSupported(port);
}

uint8_t FossilLayer::ReadChar(ComPort& port) {
  kit().set_status(status::kOk);
  if (!(RefreshStatus(port) & kDataReady)) {
    ReportError(port, status::ViaPort(status::kNoData));
    return 0xFF;
  }
  pc::Registers reply = CallDriver(kit().machine(), kReceive, port.port_number);
  if ((reply.ah() & kTimedOut) == kTimedOut) {
    ReportError(port, status::ViaPort(status::kTimeout));
    return 0xFF;
  }
  if (reply.ah() != 0) ReportError(port, status::ViaPort(status::kReceiveError));
  return reply.al();
}

uint8_t FossilLayer::PeekInput(ComPort& port, uint16_t) {
  kit().set_status(status::kOk);
  ReportError(port, status::ViaPort(status::kNoData));
  return 0xFF;
}

void FossilLayer::WriteChar(ComPort& port, uint8_t c) {
  kit().set_status(status::kOk);
  pc::Registers reply = CallDriver(kit().machine(), kTransmit, port.port_number, WithAl(c));
  if ((reply.ah() & kTimedOut) == kTimedOut) {
    ReportError(port, status::ViaPort(status::kCharNotSent));
  }
}

void FossilLayer::KickTransmitter(ComPort&) {}

bool FossilLayer::InputReady(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kDataReady) != 0;
}

bool FossilLayer::OutputReady(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kRoomToSend) != 0;
}

bool FossilLayer::OutputDrained(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kOutputEmpty) != 0;
}

uint8_t FossilLayer::RefreshStatus(ComPort& port) {
  pc::Registers reply = CallDriver(kit().machine(), kStatus, port.port_number);
  port.line_status_image = reply.ah();
  port.modem_status_image = reply.al();
  return reply.ah();
}

void FossilLayer::SendBreakSignal(ComPort& port) {
  kit().set_status(status::kOk);
  NotSupported(port);
}

void FossilLayer::ArmPort(ComPort&, bool) { kit().set_status(status::kOk); }
void FossilLayer::DisarmPort(ComPort&, bool) { kit().set_status(status::kOk); }
void FossilLayer::SnapshotUart(ComPort&, UartSnapshot&) { kit().set_status(status::kOk); }
void FossilLayer::RestoreUart(ComPort&, const UartSnapshot&) { kit().set_status(status::kOk); }
void FossilLayer::OverridePortTable(uint8_t, uint16_t, uint8_t, uint8_t) {
  kit().set_status(status::kOk);
}

void FossilLayer::ReportError(ComPort& port, CommStatus code) { ReportThroughPort(port, code); }

void FossilLayer::NotSupported(ComPort& port) {
  ReportError(port, status::ViaPort(status::kNotSupported));
}

}  // namespace comm
