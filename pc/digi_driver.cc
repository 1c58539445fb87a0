/*
 * Answers interrupt 14h calls for the eight emulated ports. Call refuses unknown ports, passes a
 * send straight to Send and hands other functions to Serve, which attaches the line and picks a
 * handler by AH. The handlers take their arguments from the registers and leave the answers there.
 * Each port remembers the modem inputs of its last status answer, from which Status works out the
 * change bits. SendEach does the work of many send calls in one loop and shares the waiting path
 * with Send.
 */
#include "pc/digi_driver.h"

#include "platform/clock.h"

namespace pc {
namespace {

// Functions (AH).
constexpr uint8_t kBiosInitialise = 0x00;
constexpr uint8_t kSend = 0x01;
constexpr uint8_t kReceive = 0x02;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kSetFormat = 0x04;
constexpr uint8_t kModemControl = 0x05;
constexpr uint8_t kPortQuery = 0x06;
constexpr uint8_t kBreak = 0x07;
constexpr uint8_t kGetFormat = 0x0C;
constexpr uint8_t kBufferSizes = 0x1B;
constexpr uint8_t kFlowMarks = 0x1C;
constexpr uint8_t kFlowControl = 0x1E;
constexpr uint8_t kMode = 0x20;

constexpr uint8_t kFailed = 0xFF;
constexpr uint8_t kTimedOut = 0x80;  // AH bit 7: nothing received / buffer stayed full
constexpr uint16_t kQueryCx = 0x00FF;

// Change bits of the modem status (AL).
constexpr uint8_t kCtsChanged = 0x01;
constexpr uint8_t kDsrChanged = 0x02;
constexpr uint8_t kRingEnded = 0x04;
constexpr uint8_t kDcdChanged = 0x08;

// Function 1Eh flags.
constexpr uint8_t kFlowDtr = 0x01;
constexpr uint8_t kFlowRts = 0x02;
constexpr uint8_t kFlowCts = 0x10;
constexpr uint8_t kFlowDsr = 0x20;
constexpr uint8_t kFlowKnown = kFlowDtr | kFlowRts | kFlowCts | kFlowDsr;

// Speeds of the BIOS form (function 00h AL bits 7..5).
constexpr uint32_t kBiosSpeeds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
// The position is the parity code in BH, so the order must stay. SetFormat indexes the array and
// GetFormat searches it; being a plain char array without a terminator, its sizeof is the number
// of codes.
constexpr char kParities[] = {'N', 'O', 'E', 'M', 'S'};

bool SpeedOfCode(uint8_t code, uint32_t* baud) {
  for (const DigiSpeedCode& entry : kDigiSpeedCodes) {
    if (entry.code == code) {
      *baud = entry.baud;
      return true;
    }
  }
  return false;
}

// A speed without a code gives FFh, which function 0Ch passes on in CL.
uint8_t CodeOfSpeed(uint32_t baud) {
  for (const DigiSpeedCode& entry : kDigiSpeedCodes) {
    if (entry.baud == baud) return entry.code;
  }
  return kFailed;
}

}  // namespace

DigiDriver::DigiDriver(platform::Clock& clock, const LineSource& lines)
    : SerialDriver(kPorts, kBufferSize, lines), clock_(clock) {}

// Inputs are compared with those of the last status answer, so a change waits until a status is
// asked for, and a signal that drops and returns in between shows none. last_inputs starts at 0:
// the first answer on a port marks CTS, DSR and DCD as changed if they are up.
uint16_t DigiDriver::Status(SerialChannel& ch, Port& port) {
  ch.PumpInput();
  uint8_t line = LineStatus(ch);
  uint8_t inputs = ch.ModemStatus();
  uint8_t changed = inputs ^ port.last_inputs;
  if (changed & platform::modem::kCts) port.changes |= kCtsChanged;
  if (changed & platform::modem::kDsr) port.changes |= kDsrChanged;
  // Unlike the other inputs, RI sets its bit only when it goes from on to off.
  if ((port.last_inputs & platform::modem::kRi) && !(inputs & platform::modem::kRi))
    port.changes |= kRingEnded;
  if (changed & platform::modem::kDcd) port.changes |= kDcdChanged;
  port.last_inputs = inputs;
  uint8_t modem = inputs | port.changes;
  // Cleared once merged into the answer, so each change is reported a single time.
  port.changes = 0;
  return static_cast<uint16_t>(line << 8 | modem);
}

void DigiDriver::Call(Registers& regs) {
  // This check has to come first, because DX is used below as the index of the channel and the
  // port. For function 1Bh an unknown port is shown in DH as well.
  if (!Serves(regs.dx)) {
    if (regs.ah() == kBufferSizes) regs.dx |= 0xFF00;
    regs.set_ah(kFailed);
    return;
  }
  SerialChannel& ch = channel(regs.dx);
  // Every character is a send: it takes the short way, ahead of the others (a send attaches
  // the line itself when it has to).
  if (regs.ah() == kSend) return Send(ch, regs);
  Serve(ch, ports_[regs.dx], regs);
}

void DigiDriver::Serve(SerialChannel& ch, Port& port, Registers& regs) {
  ch.Attach();
  switch (regs.ah()) {
    case kBiosInitialise:
      return SetBiosFormat(ch, port, regs);
    case kSend:
      return Send(ch, regs);
    case kReceive:
      return Receive(ch, regs);
    case kStatus:
      regs.ax = Status(ch, port);
      return;
    case kSetFormat:
      return SetFormat(ch, port, regs);
    case kModemControl:
      return ModemControl(ch, port, regs);
    case kPortQuery:
      return QueryPort(regs);
    case kBreak:
      return SendBreak(ch, regs);
    case kGetFormat:
      return GetFormat(ch, regs);
    case kBufferSizes:
      return BufferSizes(ch, regs);
    case kFlowMarks:
      return FlowMarks(ch, regs);
    case kFlowControl:
      return FlowControl(ch, regs);
    case kMode:
      return SetMode(port, regs);
    default:
      regs.set_ah(kFailed);
      return;
  }
}

void DigiDriver::SetBiosFormat(SerialChannel& ch, Port& port, Registers& regs) {
  ch.Configure(DecodeInitialiseByte(regs.al(), kBiosSpeeds));
  regs.ax = Status(ch, port);
}

void DigiDriver::Send(SerialChannel& ch, Registers& regs) {
  if (!ch.Send(regs.al())) return SendAfterWaiting(ch, regs);
  // The line status only: the modem change bits stay for the next status answer.
  regs.set_ah(LineStatus(ch));
}

// The port is not checked here, so DX must already be a served one. A count of 0 returns 0 and
// leaves the registers alone. A stop_mask of 0 is met by any status and ends the loop after one
// byte; 01h ends it once received data is waiting.
size_t DigiDriver::SendEach(Registers& regs, const uint8_t* data, size_t count, uint8_t stop_mask) {
  SerialChannel& ch = channel(regs.dx);
  size_t calls = 0;
  while (calls < count) {
    uint8_t byte = data[calls++];
    regs.set_al(byte);
    if (!ch.Send(byte)) {
      // Takes the byte from AL, which is why AL is set before the send. The byte counts as a call
      // even if the wait times out, and then bit 7 of AH tells the caller that it was not taken.
      SendAfterWaiting(ch, regs);
      break;
    }
    // Each call's answer, as Send gives it: the first takes the overrun.
    uint8_t line = LineStatus(ch);
    if ((line & stop_mask) == stop_mask || calls == count) {
      regs.set_ah(line);
      break;
    }
  }
  return calls;
}

void DigiDriver::SendAfterWaiting(SerialChannel& ch, Registers& regs) {
  uint8_t byte = regs.al();
  bool sent = false;
  // Monotonic time keeps the limit of 2000 ms independent of changes to the wall clock.
  int64_t deadline = clock_.MonotonicMs() + kSendWaitMs;
  while (!sent && clock_.MonotonicMs() < deadline) {
    // The line may take the buffer at once; only a line that refuses is waited for.
    ch.Pump();
    sent = ch.Send(byte);
    if (!sent) clock_.Idle(1);
  }
  regs.set_ah(LineStatus(ch) | (sent ? 0 : kTimedOut));
}

void DigiDriver::Receive(SerialChannel& ch, Registers& regs) {
  ch.Pump();
  uint8_t byte = 0, errors = 0;
  if (!ch.Receive(&byte, &errors)) {
    // AL keeps its old content here, so a caller has to look at bit 7 before using it.
    regs.set_ah(kTimedOut);
    return;
  }
  // A pending overrun is reported with the next byte handed out, added to that byte's own errors.
  if (ch.TakeOverrun()) errors |= platform::line_error::kOverrun;
  regs.set_ah(errors);
  regs.set_al(byte);
}

void DigiDriver::SetFormat(SerialChannel& ch, Port& port, Registers& regs) {
  uint32_t baud = 0;
  // All registers are checked before the line is touched, so a refused call changes nothing.
  // Example: BX = 0000h and CX = 0305h give no parity, 1 stop bit, 8 data bits and 2400 baud.
  if (regs.al() != 0 || regs.bh() >= sizeof(kParities) || regs.bl() > 1 || regs.ch() > 3 ||
      !SpeedOfCode(regs.cl(), &baud)) {
    regs.set_ah(kFailed);
    return;
  }
  platform::LineSettings settings;
  settings.baud = baud;
  settings.parity = kParities[regs.bh()];
  settings.stop_bits = regs.bl() + 1;
  settings.data_bits = regs.ch() + 5;
  ch.Configure(settings);
  regs.ax = Status(ch, port);
}

void DigiDriver::ModemControl(SerialChannel& ch, Port& port, Registers& regs) {
  if (regs.al() == 0x00) {
    regs.set_bl((ch.dtr() ? 0x01 : 0) | (ch.rts() ? 0x02 : 0));
  } else if (regs.al() == 0x01) {
    ch.SetDtr(regs.bl() & 0x01);
    ch.SetRts(regs.bl() & 0x02);
  } else {
    regs.set_ah(kFailed);
    return;
  }
  // The status replaces the whole of AX, including the subfunction in AL; what was read stays in
  // BL.
  regs.ax = Status(ch, port);
}

void DigiDriver::QueryPort(Registers& regs) {
  if (regs.al() != 0x01 || regs.cx != kQueryCx) {
    regs.set_ah(kFailed);
    return;
  }
  // A served port is 0 to 7, so CH becomes 0. Port 3 turns CX from 00FFh into 0003h, and that
  // change shows the caller that the port exists.
  regs.cx = regs.dx;  // CH board 0, CL the channel
  regs.set_ah(0);
}

void DigiDriver::SendBreak(SerialChannel& ch, Registers& regs) {
  if (regs.al() != 0x00) {
    regs.set_ah(kFailed);
    return;
  }
  ch.SendBreak();
  regs.set_ah(0);
}

void DigiDriver::GetFormat(SerialChannel& ch, Registers& regs) {
  const platform::LineSettings& s = ch.settings();
  uint8_t parity = 0;
  for (size_t i = 0; i < sizeof(kParities); ++i) {
    if (kParities[i] == s.parity) parity = static_cast<uint8_t>(i);
  }
  regs.set_bh(parity);
  regs.set_bl(static_cast<uint8_t>(s.stop_bits - 1));
  // The reverse of SetFormat: 7 data bits at 19200 baud give 02h in CH and 08h in CL.
  regs.cx = static_cast<uint16_t>((s.data_bits - 5) << 8 | CodeOfSpeed(s.baud));
  regs.set_ah(0);
}

void DigiDriver::BufferSizes(SerialChannel& ch, Registers& regs) {
  if (regs.al() > 0x01) {
    regs.dx |= 0xFF00;
    return;
  }
  regs.bx = static_cast<uint16_t>(regs.al() == 0x00 ? ch.tx_size() : ch.rx_size());
  regs.set_ah(0);
}

void DigiDriver::FlowMarks(SerialChannel& ch, Registers& regs) {
  // A mark has to lie from 1 to one below the receive buffer's size, that is up to 4095 for a
  // buffer of 4096.
  if ((regs.al() != 0x01 && regs.al() != 0x02) || regs.bx == 0 || regs.bx >= ch.rx_size()) {
    regs.set_ah(kFailed);
    return;
  }
  // Changing a copy of the current flow settings keeps the other mark and the flow control flags.
  SerialChannel::Flow flow = ch.flow();
  (regs.al() == 0x01 ? flow.low : flow.high) = regs.bx;
  ch.SetFlow(flow);
  regs.set_ah(0);
}

void DigiDriver::FlowControl(SerialChannel& ch, Registers& regs) {
  // A single unknown bit refuses the whole call, and the settings stay as they were.
  if (regs.bl() & ~kFlowKnown) {
    regs.set_ah(kFailed);
    return;
  }
  SerialChannel::Flow flow = ch.flow();
  // All four flags are set from BL, so a call with BL = 0 turns flow control off while the marks
  // remain.
  flow.dtr_in = regs.bl() & kFlowDtr;
  flow.rts_in = regs.bl() & kFlowRts;
  flow.cts_out = regs.bl() & kFlowCts;
  flow.dsr_out = regs.bl() & kFlowDsr;
  ch.SetFlow(flow);
  regs.set_ah(0);
}

void DigiDriver::SetMode(Port& port, Registers& regs) {
  if (regs.al() > 1) {
    regs.set_ah(kFailed);
    return;
  }
  // The mode is stored for mode() to return; no other function here reads it.
  port.mode = regs.al();
  regs.set_ah(0);
}

}  // namespace pc
