/*
 * Translates port operations into interrupt 14h calls: arguments are packed into registers, the
 * driver is called, and AH of the answer decides whether an error is reported through the port or
 * the record is updated. Opening queries the port first, then builds a record, fills in the
 * driver's buffer sizes and registers it; the line is set by a separate call. The sizes stored at
 * open later bound the marks SetDigiFlow accepts. Line settings and the modem control image are
 * stored after the driver has accepted them, so they stay in step with it.
 */
#include "comm/digi.h"

#include <memory>

#include "comm/comm_kit.h"

namespace comm {
namespace {

// Driver functions.
constexpr uint8_t kTransmit = 0x01;
constexpr uint8_t kReceive = 0x02;
constexpr uint8_t kSetLine = 0x04;
constexpr uint8_t kModemLines = 0x05;  // AL 00h reads, 01h sets
constexpr uint8_t kPortQuery = 0x06;
constexpr uint8_t kBreak = 0x07;
constexpr uint8_t kGetLine = 0x0C;
constexpr uint8_t kBufferSize = 0x1B;  // AL 00h output, 01h input
constexpr uint8_t kFlowMark = 0x1C;    // AL 01h low mark, 02h high mark
constexpr uint8_t kFlowControl = 0x1E;
constexpr uint8_t kPortMode = 0x20;

constexpr uint8_t kQueryPort = 0x01;
constexpr uint16_t kQueryProbe = 0x00FF;  // CX the driver changes when it knows the port
constexpr uint8_t kOutputBuffer = 0x00;
constexpr uint8_t kInputBuffer = 0x01;
constexpr uint8_t kNoBufferSize = 0xFF;  // DH
constexpr uint8_t kLowMark = 0x01;
constexpr uint8_t kHighMark = 0x02;
constexpr uint8_t kReadLines = 0x00;
constexpr uint8_t kSetLines = 0x01;
constexpr uint16_t kTopFlag = 0x8000;

// FFh also has bit 7 set, so it matches kNothingReceived and kNotSent too. Code that has to tell a
// failed call from a full buffer must test for FFh first.
constexpr uint8_t kFunctionFailed = 0xFF;  // AH
// AH of function 02h.
constexpr uint8_t kNothingReceived = 0x80;
constexpr uint8_t kOverrun = 0x02;
constexpr uint8_t kParity = 0x04;
constexpr uint8_t kFraming = 0x08;
// AH of function 01h.
constexpr uint8_t kNotSent = 0x80;
// AH of function 03h.
constexpr uint8_t kTransmitterEmpty = 0x40;

// Flow options and the driver's bits for them (BL of function 1Eh).
constexpr uint8_t kFlowDtrRts = 0x03;
constexpr uint8_t kFlowDsr = 0x04;
constexpr uint8_t kFlowCts = 0x08;
constexpr uint8_t kDriverDsr = 0x20;
constexpr uint8_t kDriverCts = 0x10;
// The four option bits cover 0 to 15, so a value of 16 or more carries a bit that has no driver
// line.
constexpr uint8_t kFlowOptionsLimit = 16;

struct BaudCode {
  int32_t baud;
  uint8_t code;  // CL of functions 04h and 0Ch
};
// The codes have a gap (57600 is 10, 115200 is 12), so they are looked up in both directions and
// not calculated.
constexpr BaudCode kBaudCodes[] = {{300, 2},  {600, 3},   {1200, 4},  {2400, 5},   {4800, 6},
                                   {9600, 7}, {19200, 8}, {38400, 9}, {57600, 10}, {115200, 12}};

const BaudCode* CodeForBaud(int32_t baud) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.baud == baud) return &entry;
  }
  return nullptr;
}

// Gives nullptr for a code outside the table, such as 11; GetLineParams then keeps the rate it
// has.
const BaudCode* BaudForCode(uint8_t code) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

bool DigiLayer::DriverFailed(ComPort& port, const pc::Registers& regs) {
  if (regs.ah() != kFunctionFailed) return false;
  // ViaPort marks an error that has a port record behind it: 12960 here, against plain 2960 when
  // the query in OpenPortAsIs fails before there is a record.
  ReportError(port, status::ViaPort(status::kDriverFailed));
  return true;
}

// The port stays nullptr on every early return, with the reason in the kit's status. Registration
// comes last, so those returns have no registry entry to undo.
void DigiLayer::OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t, uint16_t) {
  kit().set_status(status::kOk);
  port = nullptr;
  pc::Machine& machine = kit().machine();
  pc::Registers query = WithAl(kQueryPort);
  query.cx = kQueryProbe;
  query = CallDriver(machine, kPortQuery, port_number, query);
  // The probe is tested before AH, so an answer that leaves CX at 00FFh means a bad port number
  // even if AH is FFh.
  if (query.cx == kQueryProbe) {
    kit().set_status(status::kBadPortNumber);
    return;
  }
  if (query.ah() == kFunctionFailed) {
    kit().set_status(status::kDriverFailed);
    return;
  }
  std::unique_ptr<ComPort> record = NewRecord(port_number);
  if (!record) return;
  pc::Registers size = CallDriver(machine, kBufferSize, port_number, WithAl(kOutputBuffer));
  // With DH = FFh the value in BX is no size, and the record keeps the FFFFh that NewRecord gave
  // it.
  if (size.dh() != kNoBufferSize) record->output().SetSizeWithoutStorage(size.bx);
  size = CallDriver(machine, kBufferSize, port_number, WithAl(kInputBuffer));
  if (size.dh() != kNoBufferSize) record->input().SetSizeWithoutStorage(size.bx);
  // The mode depends on the flags left by the second size call, the one for the input buffer, so
  // this must follow it.
  CallDriver(machine, kPortMode, port_number, WithAl((size.flags & kTopFlag) ? 1 : 0));
  port = RegisterPort(std::move(record));
}

void DigiLayer::ApplyOpenOptions(ComPort& port, uint16_t options) {
  port.set_options(options);
  if (options & option::kDigiFlowOffAtOpen) Call(kFlowControl, port, WithAl(0, 0));
}

void DigiLayer::SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                              uint8_t stop_bits) {
  kit().set_status(status::kOk);
  if (parity != Parity::kNone && parity != Parity::kOdd && parity != Parity::kEven) {
    ReportError(port, status::kProgrammingError);
    return;
  }
  // A baud of 0 keeps the port's current rate, which is still sent because the call always carries
  // a rate code.
  const BaudCode* baud_code = CodeForBaud(baud != 0 ? baud : port.baud());
  if (baud_code == nullptr) {
    ReportError(port, status::kBadBaud);
    return;
  }
  pc::Registers regs = WithAl(0);
  // The enum values go to the driver as they are (kNone 0, kOdd 1, kEven 2), so renumbering Parity
  // would change the call.
  regs.set_bh(static_cast<uint8_t>(parity));
  regs.set_bl(stop_bits - 1);
  // CH is the data bits less 5 and CL the rate code: 8 bits at 9600 give 0307h.
  regs.cx = static_cast<uint16_t>(((data_bits - 5) << 8) | baud_code->code);
  regs = Call(kSetLine, port, regs);
  if (DriverFailed(port, regs)) return;
  // This call answers with line status in AH and modem status in AL, so the images are renewed
  // without a status call.
  port.SetStatusImages(regs.ah(), regs.al());
  if (baud != 0) port.set_baud(baud);
  port.SetFormat(parity, data_bits, stop_bits);
}

LineParams DigiLayer::GetLineParams(ComPort& port, bool from_hardware) {
  kit().set_status(status::kOk);
  if (from_hardware) {
    pc::Registers reply = Call(kGetLine, port);
    if (!DriverFailed(port, reply)) {
      port.SetFormat(static_cast<Parity>(reply.bh()), reply.ch() + 5, reply.bl() + 1);
      // A failed call or an unlisted rate code leaves the stored rate, which is then what the
      // caller gets.
      if (const BaudCode* rate = BaudForCode(reply.cl())) port.set_baud(rate->baud);
    }
  }
  return port.line_params();
}

void DigiLayer::SetModemLines(ComPort& port, bool dtr, bool rts) {
  kit().set_status(status::kOk);
  uint8_t lines = (dtr ? modem_control::kDtr : 0) | (rts ? modem_control::kRts : 0);
  if (!DriverFailed(port, Call(kModemLines, port, WithAl(kSetLines, lines)))) {
    port.set_modem_control_image(lines);  // so that SetRtsLine and SetDtrLine keep the other
  }
}

void DigiLayer::GetModemLines(ComPort& port, bool& dtr, bool& rts) {
  kit().set_status(status::kOk);
  pc::Registers reply = Call(kModemLines, port, WithAl(kReadLines));
  dtr = (reply.bl() & modem_control::kDtr) != 0;
  rts = (reply.bl() & modem_control::kRts) != 0;
  if (!DriverFailed(port, reply)) {
    port.set_modem_control_image(reply.bl() & (modem_control::kDtr | modem_control::kRts));
  }
}

uint8_t DigiLayer::ReadChar(ComPort& port) {
  kit().set_status(status::kOk);
  pc::Registers reply;
  CallInPlace(kReceive, port, reply);
  uint8_t line = reply.ah();
  if (line & kNothingReceived) {
    ReportError(port, status::ViaPort(status::kNoData));
    return 0xFF;
  }
  // One error is reported per character, overrun before parity before framing, and the character
  // is still returned.
  if (line & kOverrun) {
    ReportError(port, status::ViaPort(status::kOverrun));
  } else if (line & kParity) {
    ReportError(port, status::ViaPort(status::kParityError));
  } else if (line & kFraming) {
    ReportError(port, status::ViaPort(status::kFramingError));
  }
  return reply.al();
}

void DigiLayer::WriteChar(ComPort& port, uint8_t c) {
  kit().set_status(status::kOk);
  pc::Registers reply;
  reply.set_al(c);
  CallInPlace(kTransmit, port, reply);
  // Must come before the kNotSent test, or a failed call would be reported as a full buffer.
  if (DriverFailed(port, reply)) return;
  if (reply.ah() & kNotSent) ReportError(port, status::ViaPort(status::kBufferFull));
}

size_t DigiLayer::WriteEach(ComPort& port, const uint8_t* data, size_t length) {
  kit().set_status(status::kOk);
  // With no call made, reply would hold no driver answer for the tests below.
  if (length == 0) return 0;
  // One send call per character, as WriteChar makes it, up to the first with AH bit 7 (a
  // failed call or a full buffer).
  pc::Registers reply;
  size_t calls = CallForEachByte(kTransmit, port, data, length, kNotSent, reply);
  if (!(reply.ah() & kNotSent)) return calls;
  if (!DriverFailed(port, reply)) ReportError(port, status::ViaPort(status::kBufferFull));
  // The last call counted is the refused one: if the second of three bytes is refused, two calls
  // were made and 1 is returned.
  return calls - 1;
}

bool DigiLayer::OutputReady(ComPort& port) {
  kit().set_status(status::kOk);
  return (RefreshStatus(port) & kTransmitterEmpty) != 0;
}

// The driver's buffer is behind the port: output has left only when the driver says so.
bool DigiLayer::OutputDrained(ComPort& port) { return OutputReady(port); }

void DigiLayer::SendBreakSignal(ComPort& port) {
  kit().set_status(status::kOk);
  DriverFailed(port, Call(kBreak, port, WithAl(0)));
}

void DigiLayer::SetDigiFlow(ComPort& port, uint16_t high_mark, uint16_t low_mark, uint8_t options) {
  kit().set_status(status::kOk);
  // The high mark must be below both sizes: with 2048 and 8192 the largest is 2047. Unknown sizes
  // of FFFFh let marks up to FFFEh pass.
  bool high_fits = high_mark < port.input().size() && high_mark < port.output().size();
  if (options >= kFlowOptionsLimit || low_mark >= high_mark || !high_fits) {
    ReportError(port, status::ViaPort(status::kProgrammingError));
    return;
  }
  Call(kFlowMark, port, WithAl(kHighMark, high_mark));
  Call(kFlowMark, port, WithAl(kLowMark, low_mark));
  // DTR and RTS keep their bits while DSR and CTS move: options 0Ah become 12h and 05h become 21h.
  uint8_t lines = (options & kFlowDtrRts) | ((options & kFlowDsr) ? kDriverDsr : 0) |
                  ((options & kFlowCts) ? kDriverCts : 0);
  pc::Registers reply = Call(kFlowControl, port, WithAl(0, lines));
  port.set_driver_flow_on(!DriverFailed(port, reply));
}

void DigiLayer::ClearDigiFlow(ComPort& port) {
  kit().set_status(status::kOk);
  DriverFailed(port, Call(kFlowControl, port, WithAl(0, 0)));
  port.set_driver_flow_on(false);
}

uint8_t DigiLayer::TakeDigiModemStatus(ComPort& port, uint8_t keep_mask) {
  kit().set_status(status::kOk);
  RefreshStatus(port);
  // The byte is returned before masking: with 9Bh and a mask that keeps the upper four bits, the
  // caller gets 9Bh and 90h stays.
  return port.TakeModemStatus(keep_mask);
}

}  // namespace comm
