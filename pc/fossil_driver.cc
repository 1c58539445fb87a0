#include "pc/fossil_driver.h"

#include "platform/clock.h"

namespace pc {
namespace {

// Functions (AH).
constexpr uint8_t kSetParameters = 0x00;
constexpr uint8_t kSendWait = 0x01;
constexpr uint8_t kReceiveWait = 0x02;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kInitialise = 0x04;
constexpr uint8_t kDeinitialise = 0x05;
constexpr uint8_t kDtr = 0x06;
constexpr uint8_t kTimerData = 0x07;
constexpr uint8_t kFlushOutput = 0x08;
constexpr uint8_t kPurgeOutput = 0x09;
constexpr uint8_t kPurgeInput = 0x0A;
constexpr uint8_t kSendNoWait = 0x0B;
constexpr uint8_t kPeek = 0x0C;
constexpr uint8_t kFlowControl = 0x0F;
constexpr uint8_t kBreakCheck = 0x10;
constexpr uint8_t kBreak = 0x1A;

constexpr uint8_t kRevision = 5;
constexpr uint8_t kHighestFunction = 0x1B;
constexpr uint8_t kFailed = 0x87;  // AH of a send or receive that did not happen

// Modem status (AL) of function 03h: this bit is always set.
constexpr uint8_t kAlwaysSet = 0x08;

// Function 0Fh flags.
constexpr uint8_t kFlowXonSend = 0x01;
constexpr uint8_t kFlowCtsRts = 0x02;

// Speed codes of function 00h, AL bits 7..5.
constexpr uint32_t kSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
// Timer data of function 07h.
constexpr uint8_t kTimerInterrupt = 0x1C;
constexpr uint8_t kTicksPerSecond = 18;
constexpr uint16_t kMsPerTick = 55;

}  // namespace

FossilDriver::FossilDriver(platform::Clock& clock, const LineSource& lines)
    : SerialDriver(kPorts, kBufferSize, lines), clock_(clock) {}

uint16_t FossilDriver::PortStatus(SerialChannel& ch) {
  uint8_t modem = kAlwaysSet | ch.ModemStatus();
  return static_cast<uint16_t>(LineStatus(ch) << 8 | modem);
}

uint16_t FossilDriver::FreshStatus(SerialChannel& ch) {
  ch.PumpInput();
  return PortStatus(ch);
}

template <typename Ready>
bool FossilDriver::WaitFor(SerialChannel& ch, Ready ready) {
  return ready() || WaitLonger(ch, ready);  // the usual case: no clock to read, no wait set up
}

bool FossilDriver::WaitLonger(SerialChannel& ch, const std::function<bool()>& ready) {
  int64_t deadline = clock_.MonotonicMs() + kWaitLimitMs;
  while (!ready()) {
    if (clock_.MonotonicMs() >= deadline) return false;
    // The line may take the buffer at once; only a line that refuses is waited for.
    ch.Pump();
    if (ready()) break;
    clock_.Idle(1);
  }
  return true;
}

void FossilDriver::Call(Registers& regs) {
  if (!Serves(regs.dx)) return;
  SerialChannel& ch = channel(regs.dx);
  // Every character is a send: it takes the short way, ahead of the others (a send attaches
  // the line itself when it has to).
  if (regs.ah() == kSendWait) return SendWaiting(ch, regs);
  Serve(ch, regs);
}

void FossilDriver::Serve(SerialChannel& ch, Registers& regs) {
  ch.Attach();
  switch (regs.ah()) {
    case kSetParameters:
      return SetParameters(ch, regs);
    case kSendWait:
      return SendWaiting(ch, regs);
    case kReceiveWait:
      return ReceiveWaiting(ch, regs);
    case kStatus:
      return Status(ch, regs);
    case kInitialise:
      return Initialise(ch, regs);
    case kDeinitialise:
      return Deinitialise(ch, regs);
    case kDtr:
      return SetDtr(ch, regs);
    case kTimerData:
      return TimerData(regs);
    case kFlushOutput:
      return FlushOutput(ch);
    case kPurgeOutput:
      return PurgeOutput(ch);
    case kPurgeInput:
      return PurgeInput(ch);
    case kSendNoWait:
      return SendNoWait(ch, regs);
    case kPeek:
      return Peek(ch, regs);
    case kFlowControl:
      return FlowControl(ch, regs);
    case kBreakCheck:
      return BreakCheck(regs);
    case kBreak:
      return SendBreak(ch, regs);
    default:
      return;  // not provided: registers as they were
  }
}

void FossilDriver::SetParameters(SerialChannel& ch, Registers& regs) {
  ch.Configure(DecodeInitialiseByte(regs.al(), kSpeeds));
  regs.ax = FreshStatus(ch);
}

inline uint16_t FossilDriver::SendAnswer(SerialChannel& ch) {
  // With the modem status as last read: a send does not look at the line.
  return static_cast<uint16_t>(LineStatus(ch) << 8 | kAlwaysSet | ch.last_modem_status());
}

void FossilDriver::SendWaiting(SerialChannel& ch, Registers& regs) {
  if (!ch.Send(regs.al())) return SendAfterWaiting(ch, regs);
  regs.ax = SendAnswer(ch);
}

size_t FossilDriver::SendEach(Registers& regs, const uint8_t* data, size_t count,
                              uint8_t stop_mask) {
  SerialChannel& ch = channel(regs.dx);
  size_t calls = 0;
  while (calls < count) {
    uint8_t byte = data[calls++];
    if (!ch.Send(byte)) {
      regs.set_al(byte);
      SendAfterWaiting(ch, regs);
      break;
    }
    // Each call's answer, as SendWaiting gives it: the first takes the overrun.
    uint16_t answer = SendAnswer(ch);
    if (((answer >> 8) & stop_mask) == stop_mask || calls == count) {
      regs.ax = answer;
      break;
    }
  }
  return calls;
}

void FossilDriver::SendAfterWaiting(SerialChannel& ch, Registers& regs) {
  uint8_t byte = regs.al();
  bool sent = WaitLonger(ch, [&] { return ch.Send(byte); });
  regs.ax = SendAnswer(ch);
  if (!sent) regs.set_ah(kFailed);
}

void FossilDriver::ReceiveWaiting(SerialChannel& ch, Registers& regs) {
  uint8_t byte = 0, errors = 0;
  if (WaitFor(ch, [&] { return ch.Receive(&byte, &errors); })) {
    regs.set_ah(errors);
    regs.set_al(byte);
  } else {
    regs.ax = kFailed << 8;
  }
}

void FossilDriver::Status(SerialChannel& ch, Registers& regs) { regs.ax = FreshStatus(ch); }

void FossilDriver::Initialise(SerialChannel& ch, Registers& regs) {
  initialised_[regs.dx] = true;
  ch.SetDtr(true);
  ch.SetRts(true);
  regs.ax = kSignature;
  regs.set_bh(kRevision);
  regs.set_bl(kHighestFunction);
}

void FossilDriver::Deinitialise(SerialChannel& ch, Registers& regs) {
  // What the driver accepted still goes out before the port is let go; DTR stays as it is.
  WaitFor(ch, [&] { return ch.AllSent(); });
  initialised_[regs.dx] = false;
}

void FossilDriver::SetDtr(SerialChannel& ch, Registers& regs) { ch.SetDtr(regs.al() == 1); }

void FossilDriver::TimerData(Registers& regs) {
  regs.set_al(kTimerInterrupt);
  regs.set_ah(kTicksPerSecond);
  regs.dx = kMsPerTick;
}

void FossilDriver::FlushOutput(SerialChannel& ch) {
  WaitFor(ch, [&] { return ch.AllSent(); });
}

void FossilDriver::PurgeOutput(SerialChannel& ch) { ch.PurgeOutput(); }

void FossilDriver::PurgeInput(SerialChannel& ch) { ch.PurgeInput(); }

void FossilDriver::SendNoWait(SerialChannel& ch, Registers& regs) {
  regs.ax = ch.Send(regs.al()) ? 1 : 0;
}

void FossilDriver::Peek(SerialChannel& ch, Registers& regs) {
  ch.Pump();
  uint8_t byte = 0;
  regs.ax = ch.Peek(&byte) ? byte : 0xFFFF;
}

void FossilDriver::FlowControl(SerialChannel& ch, Registers& regs) {
  SerialChannel::Flow flow;
  flow.xon_out = (regs.al() & kFlowXonSend) != 0;
  flow.cts_out = flow.rts_in = (regs.al() & kFlowCtsRts) != 0;
  ch.SetFlow(flow);
}

void FossilDriver::BreakCheck(Registers& regs) { regs.ax = 0; }

void FossilDriver::SendBreak(SerialChannel& ch, Registers& regs) {
  if (regs.al() == 1) ch.SendBreak();
}

}  // namespace pc
