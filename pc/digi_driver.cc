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

// Status: AH line status, AL modem status with change bits.
constexpr uint8_t kDataWaiting = 0x01;
constexpr uint8_t kOverrun = 0x02;
constexpr uint8_t kRoomToSend = 0x20;
constexpr uint8_t kOutputEmpty = 0x40;

// Function 1Eh flags.
constexpr uint8_t kFlowDtr = 0x01;
constexpr uint8_t kFlowRts = 0x02;
constexpr uint8_t kFlowCts = 0x10;
constexpr uint8_t kFlowDsr = 0x20;
constexpr uint8_t kFlowKnown = kFlowDtr | kFlowRts | kFlowCts | kFlowDsr;

// Speeds of the BIOS form (function 00h AL bits 7..5).
constexpr uint32_t kBiosSpeeds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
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

uint8_t CodeOfSpeed(uint32_t baud) {
  for (const DigiSpeedCode& entry : kDigiSpeedCodes) {
    if (entry.baud == baud) return entry.code;
  }
  return kFailed;
}

}  // namespace

DigiDriver::DigiDriver(platform::Clock& clock, std::function<platform::Line*(int com_number)> lines)
    : clock_(clock) {
  for (int i = 0; i < kPorts; ++i) {
    ports_[i].channel = std::make_unique<SerialChannel>(kBufferSize, kBufferSize,
                                                        [lines, i] { return lines(i + 1); });
    ports_[i].channel->SetDtr(true);  // as the BBS left the port for the door
    ports_[i].channel->SetRts(true);
  }
}

bool DigiDriver::Poll() {
  bool moved = false;
  for (Port& port : ports_) {
    if (port.channel->Pump()) moved = true;
  }
  return moved;
}

uint16_t DigiDriver::Status(Port& port) {
  SerialChannel& ch = *port.channel;
  ch.PumpInput();  // output leaves at safe points, in batches
  uint8_t line = 0;
  if (ch.rx_count() > 0) line |= kDataWaiting;
  if (ch.TakeOverrun()) line |= kOverrun;
  if (ch.tx_free() > 0) line |= kRoomToSend;
  if (ch.AllSent()) line |= kOutputEmpty;
  uint8_t inputs = ch.ModemStatus();
  uint8_t changed = inputs ^ port.last_inputs;
  if (changed & platform::modem::kCts) port.changes |= 0x01;
  if (changed & platform::modem::kDsr) port.changes |= 0x02;
  if ((port.last_inputs & platform::modem::kRi) && !(inputs & platform::modem::kRi))
    port.changes |= 0x04;
  if (changed & platform::modem::kDcd) port.changes |= 0x08;
  port.last_inputs = inputs;
  uint8_t modem = inputs | port.changes;
  port.changes = 0;
  return static_cast<uint16_t>(line << 8 | modem);
}

void DigiDriver::Call(Registers& regs) {
  if (!Serves(regs.dx)) {
    if (regs.ah() == kBufferSizes) regs.dx |= 0xFF00;
    regs.set_ah(kFailed);
    return;
  }
  Port& port = ports_[regs.dx];
  SerialChannel& ch = *port.channel;
  ch.Attach();
  switch (regs.ah()) {
    case kBiosInitialise: {
      uint8_t code = regs.al();
      platform::LineSettings settings;
      settings.baud = kBiosSpeeds[code >> 5];
      settings.parity = ((code >> 3) & 3) == 1 ? 'O' : ((code >> 3) & 3) == 3 ? 'E' : 'N';
      settings.stop_bits = (code & 0x04) ? 2 : 1;
      settings.data_bits = (code & 0x03) + 5;
      ch.Configure(settings);
      regs.ax = Status(port);
      break;
    }
    case kSend: {
      uint8_t byte = regs.al();
      bool sent = ch.Send(byte);
      int64_t deadline = sent ? 0 : clock_.MonotonicMs() + kSendWaitMs;
      while (!sent && clock_.MonotonicMs() < deadline) {
        // The line may take the buffer at once; only a line that refuses is waited for.
        ch.Pump();
        sent = ch.Send(byte);
        if (!sent) clock_.Idle(1);
      }
      regs.set_ah(Status(port) >> 8);
      if (!sent) regs.set_ah(regs.ah() | kTimedOut);
      break;
    }
    case kReceive: {
      ch.Pump();
      uint8_t byte = 0, errors = 0;
      if (ch.Receive(&byte, &errors)) {
        if (ch.TakeOverrun()) errors |= platform::line_error::kOverrun;
        regs.set_ah(errors);
        regs.set_al(byte);
      } else {
        regs.set_ah(kTimedOut);
      }
      break;
    }
    case kStatus:
      regs.ax = Status(port);
      break;
    case kSetFormat: {
      uint32_t baud = 0;
      if (regs.al() != 0 || regs.bh() >= sizeof(kParities) || regs.bl() > 1 || regs.ch() > 3 ||
          !SpeedOfCode(regs.cl(), &baud)) {
        regs.set_ah(kFailed);
        break;
      }
      platform::LineSettings settings;
      settings.baud = baud;
      settings.parity = kParities[regs.bh()];
      settings.stop_bits = regs.bl() + 1;
      settings.data_bits = regs.ch() + 5;
      ch.Configure(settings);
      regs.ax = Status(port);
      break;
    }
    case kModemControl:
      if (regs.al() == 0x00) {
        regs.set_bl((ch.dtr() ? 0x01 : 0) | (ch.rts() ? 0x02 : 0));
      } else if (regs.al() == 0x01) {
        ch.SetDtr(regs.bl() & 0x01);
        ch.SetRts(regs.bl() & 0x02);
      } else {
        regs.set_ah(kFailed);
        break;
      }
      regs.ax = Status(port);
      break;
    case kPortQuery:
      if (regs.al() != 0x01 || regs.cx != kQueryCx) {
        regs.set_ah(kFailed);
        break;
      }
      regs.cx = regs.dx;  // CH board 0, CL the channel
      regs.set_ah(0);
      break;
    case kBreak:
      if (regs.al() != 0x00) {
        regs.set_ah(kFailed);
        break;
      }
      ch.SendBreak();
      regs.set_ah(0);
      break;
    case kGetFormat: {
      const platform::LineSettings& s = ch.settings();
      uint8_t parity = 0;
      for (uint8_t i = 0; i < sizeof(kParities); ++i) {
        if (kParities[i] == s.parity) parity = i;
      }
      regs.set_bh(parity);
      regs.set_bl(static_cast<uint8_t>(s.stop_bits - 1));
      regs.cx = static_cast<uint16_t>((s.data_bits - 5) << 8 | CodeOfSpeed(s.baud));
      regs.set_ah(0);
      break;
    }
    case kBufferSizes:
      if (regs.al() > 0x01) {
        regs.dx |= 0xFF00;
        break;
      }
      regs.bx = static_cast<uint16_t>(regs.al() == 0x00 ? ch.tx_size() : ch.rx_size());
      regs.set_ah(0);
      break;
    case kFlowMarks: {
      SerialChannel::Flow flow = ch.flow();
      if ((regs.al() != 0x01 && regs.al() != 0x02) || regs.bx == 0 || regs.bx >= ch.rx_size()) {
        regs.set_ah(kFailed);
        break;
      }
      (regs.al() == 0x01 ? flow.low : flow.high) = regs.bx;
      ch.SetFlow(flow);
      regs.set_ah(0);
      break;
    }
    case kFlowControl: {
      if (regs.bl() & ~kFlowKnown) {
        regs.set_ah(kFailed);
        break;
      }
      SerialChannel::Flow flow = ch.flow();
      flow.dtr_in = regs.bl() & kFlowDtr;
      flow.rts_in = regs.bl() & kFlowRts;
      flow.cts_out = regs.bl() & kFlowCts;
      flow.dsr_out = regs.bl() & kFlowDsr;
      ch.SetFlow(flow);
      regs.set_ah(0);
      break;
    }
    case kMode:
      if (regs.al() > 1) {
        regs.set_ah(kFailed);
        break;
      }
      port.mode = regs.al();
      regs.set_ah(0);
      break;
    default:
      regs.set_ah(kFailed);
      break;
  }
}

}  // namespace pc
