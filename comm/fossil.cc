/*
 * Turns port operations into interrupt 14h driver calls and the driver's replies into kit status
 * codes and port settings. Opening initialises the driver's port before a record is registered,
 * and releasing deinitialises it, so the two calls must stay paired on failure paths too. Each
 * override first resets the kit's status to kOk, except ReleasePort, and errors found later
 * replace it. Settings go into the record only once the driver has answered, so the record is what
 * GetLineParams can report.
 */
#include "comm/fossil.h"

#include <memory>

#include "comm/comm_kit.h"

namespace comm {
namespace {

// Driver functions.
constexpr uint8_t kSetLine = 0x00;
constexpr uint8_t kTransmit = 0x01;
constexpr uint8_t kReceive = 0x02;
constexpr uint8_t kInitialise = 0x04;
constexpr uint8_t kDeinitialise = 0x05;

// Status bits in AH.
constexpr uint8_t kRoomToSend = 0x20;
constexpr uint8_t kOutputEmpty = 0x40;
// The three bits are compared as a group: AH 0x87 is a timeout, while 0x04 alone is a receive
// error.
constexpr uint8_t kTimedOut = 0x07;  // all three low bits: the call timed out

struct BaudCode {
  int32_t baud;
  uint8_t code;  // AL bits 7..5 of function 00h
};
// A rate with no entry, such as 57600 or 0, is refused with kBadBaud.
constexpr BaudCode kBaudCodes[] = {{300, 2},  {600, 3},  {1200, 4},  {2400, 5},
                                   {4800, 6}, {9600, 7}, {19200, 0}, {38400, 1}};

// Parity in AL bits 4..3: none 0, odd 1, even 3.
struct ParityCode {
  Parity parity;
  uint8_t code;
};
// Mark and space have no code here, so asking for them ends in kBadParity.
constexpr ParityCode kParityCodes[] = {{Parity::kNone, 0}, {Parity::kOdd, 1}, {Parity::kEven, 3}};

// Returns the entry rather than its code, because 0 is a valid code (19200) and could not also
// mean "not found".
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

// The two buffer sizes are ignored. The port is nulled first, so every failure leaves the caller
// with nullptr.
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
  // From here the driver's port is initialised, so a failure to make or register the record has to
  // undo that.
  std::unique_ptr<ComPort> record = NewRecord(port_number);
  port = record ? RegisterPort(std::move(record)) : nullptr;
  if (port == nullptr) Deinitialise(port_number);  // the status says why
}

void FossilLayer::ReleasePort(ComPort*& port) {
  // Comes first, while the record is still there to give its port number.
  Deinitialise(port->port_number());
  DeviceLayer::ReleasePort(port);
}

void FossilLayer::Deinitialise(uint8_t port_number) {
  CallDriver(kit().machine(), kDeinitialise, port_number);
}

// Both look-ups precede the driver call, so an unsupported rate or parity changes neither the
// driver nor the record.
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
  regs.dx = port.port_number() & 0x07;
  uint16_t sent = regs.ax;
  kit().machine().Interrupt(kSerialDriverInterrupt, regs);
  // A driver that takes the call returns status in AX; AX unchanged counts as no answer.
  if (regs.ax == sent) {
    ReportError(port, status::kBadPortNumber);
    return;
  }
  port.SetStatusImages(regs.ah(), regs.al());
  port.set_baud(baud);
  port.SetFormat(parity, data_bits, stop_bits);
}

LineParams FossilLayer::GetLineParams(ComPort& port, bool from_hardware) {
  kit().set_status(status::kOk);
  if (from_hardware) {
    // The returned values are only fillers; the status tells the caller not to use them.
    NotSupported(port);
    return {0, Parity::kNone, 5, 1};
  }
  return port.line_params();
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

// 0xFF can also be a received character, so callers must check the status to tell data from
// failure.
uint8_t FossilLayer::ReadChar(ComPort& port) {
  kit().set_status(status::kOk);
  if (!(RefreshStatus(port) & kDataReady)) {
    ReportError(port, status::ViaPort(status::kNoData));
    return 0xFF;
  }
  pc::Registers reply;
  CallInPlace(kReceive, port, reply);
  if ((reply.ah() & kTimedOut) == kTimedOut) {
    ReportError(port, status::ViaPort(status::kTimeout));
    return 0xFF;
  }
  // A line error still delivers the character: AX 0x0442 returns 'B' and sets kReceiveError.
  if (reply.ah() != 0) ReportError(port, status::ViaPort(status::kReceiveError));
  return reply.al();
}

void FossilLayer::WriteChar(ComPort& port, uint8_t c) {
  kit().set_status(status::kOk);
  pc::Registers reply;
  reply.set_al(c);
  CallInPlace(kTransmit, port, reply);
  if ((reply.ah() & kTimedOut) == kTimedOut) {
    ReportError(port, status::ViaPort(status::kCharNotSent));
  }
}

size_t FossilLayer::WriteEach(ComPort& port, const uint8_t* data, size_t length) {
  kit().set_status(status::kOk);
  if (length == 0) return 0;
  // One send call per character, as WriteChar makes it, up to the first the driver refuses.
  pc::Registers reply;
  // The count includes the refused call, hence the minus one below: if the third of five
  // characters is refused, calls is 3 and the result 2.
  size_t calls = CallForEachByte(kTransmit, port, data, length, kTimedOut, reply);
  if ((reply.ah() & kTimedOut) != kTimedOut) return calls;
  ReportError(port, status::ViaPort(status::kCharNotSent));
  return calls - 1;
}

bool FossilLayer::OutputReady(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kRoomToSend) != 0;
}

bool FossilLayer::OutputDrained(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kOutputEmpty) != 0;
}

void FossilLayer::SendBreakSignal(ComPort& port) {
  kit().set_status(status::kOk);
  NotSupported(port);
}

void FossilLayer::NotSupported(ComPort& port) {
  ReportError(port, status::ViaPort(status::kNotSupported));
}

}  // namespace comm
