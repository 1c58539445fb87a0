/*
 * Carries out port operations on top of an exchangeable device layer: queued writes, bounded
 * waits, flow control and modem lines. Writes go through the layer or are copied straight into the
 * output ring and started with a kick; waits repeat WaitStep, which lets the machine run, until
 * the condition holds, the timer ends or the caller aborts. Operations leave their outcome in
 * status_, which the next one overwrites, so read it right after the call. The interrupt handler
 * shares the rings and flow state, so direct changes to them here are made with interrupts off.
 */
#include "comm/comm_kit.h"

#include <algorithm>

#include "comm/interrupts_off.h"
#include "pc/machine.h"
#include "platform/clock.h"
#include "platform/exit_chain.h"

namespace comm {
namespace {

// How long one round of a wait lets pass at most.
constexpr int64_t kWaitStepMs = 10;

// SetHardwareFlow option bits.
constexpr uint8_t kFlowDropDtr = 0x01;
constexpr uint8_t kFlowDropRts = 0x02;
constexpr uint8_t kFlowNeedDsr = 0x04;
constexpr uint8_t kFlowNeedCts = 0x08;
// The upper four bits reverse the sense of a line chosen below, each being its partner shifted
// left by four: 0x08 << 4 = 0x80 for CTS. Alone they choose no line.
constexpr uint8_t kFlowDtrLow = 0x10;
constexpr uint8_t kFlowRtsLow = 0x20;
constexpr uint8_t kFlowDsrLow = 0x40;
constexpr uint8_t kFlowCtsLow = 0x80;
constexpr uint16_t kMinFlowMark = 10;

}  // namespace

CommKit::CommKit(pc::Machine& machine, platform::Clock& clock)
    : machine_(machine),
      clock_(clock),
      no_layer_(*this),
      fossil_(*this),
      digi_(*this),
      uart_(*this) {
  // The UART layer serves the ports until a device switch chooses another.
  InstallUartLayer();
}

// Ports are closed in the body because the layers that close them are members and are destroyed
// after it.
CommKit::~CommKit() { CloseAllPorts(); }

void CommKit::CloseAllPorts() {
  for (uint8_t slot = 1; slot <= OpenPortRegistry::kSlots; ++slot) {
    ComPort* port = registry_.At(slot);
    // The port names the layer that closes it, which need not be the one installed now.
    if (port != nullptr) port->close_layer()->ClosePort(port);
  }
}

void CommKit::InstallExitCleanup(platform::ExitChain& chain) {
  chain.Install([this](platform::ExitState&) { CloseAllPorts(); });
}

void CommKit::WaitStep(const std::function<bool()>& done) {
  // The machine may move what is waited for at once (a line that takes everything): no idle then.
  clock_.DropWake();  // what came in before is looked at here
  machine_.SafePoint();
  if (done()) return;
  int64_t before = clock_.MonotonicMs();
  clock_.Idle(kWaitStepMs);
  machine_.SafePoint();
  if (done()) return;
  // Nothing to wake for: make sure the wait still moves on.
  if (clock_.MonotonicMs() == before) clock_.DelayMs(1);
}

void CommKit::WriteString(ComPort& port, std::string_view text) {
  status_ = status::kOk;
  // All or nothing unless the port allows partial writes. An empty string is no error here, unlike
  // a zero length in WriteBlock.
  if (!port.HasOption(option::kWritePartial) && OutputFree(port) < text.size()) {
    ReportError(port, status::ViaPort(status::kBufferFull));
    return;
  }
  layer_->WriteEach(port, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

size_t CommKit::WriteBlock(ComPort& port, const uint8_t* data, size_t length) {
  status_ = status::kOk;
  if (length == 0) {
    ReportError(port, status::ViaPort(status::kProgrammingError));
    return 0;
  }
  if (!port.HasOption(option::kWritePartial) && OutputFree(port) < length) {
    ReportError(port, status::ViaPort(status::kBufferFull));
    return 0;
  }
  return layer_->WriteEach(port, data, length);
}

// Copies what fits and returns that count, so the caller must advance by it: 100 bytes with 80
// free return 80, and a full ring returns 0 with the status still kOk. Only the fallback to
// WriteBlock can report a full buffer.
size_t CommKit::WriteBlockFast(ComPort& port, const uint8_t* data, size_t length) {
  if (!port.block_copy_allowed()) return WriteBlock(port, data, length);
  status_ = status::kOk;
  if (length == 0) {
    ReportError(port, status::ViaPort(status::kProgrammingError));
    return 0;
  }
  size_t copied;
  {
    // The free count must still hold when the block is stored, so the handler is kept out of both
    // steps.
    InterruptsOff off(machine_);
    copied = std::min<size_t>(length, OutputFree(port));
    port.output().StoreBlock(data, copied);
  }
  KickTransmitter(port);
  return copied;
}

void CommKit::ClearInput(ComPort& port) {
  status_ = status::kOk;
  InterruptsOff off(machine_);
  port.input().Clear();
}

void CommKit::ClearOutput(ComPort& port) {
  status_ = status::kOk;
  InterruptsOff off(machine_);
  port.output().Clear();
}

// A timeout wins when both have happened. The bare code is stored without ReportError:
// WaitOutputDrained reports it afterwards, while WaitOutputRoom leaves it for callers such as the
// ASCII sender to compare with kAborted.
bool CommKit::CheckTimeoutOrAbort(ComPort& port, TickTimer& timer) {
  if (TimerDone(timer)) {
    status_ = status::kTimeout;
    return true;
  }
  if (port.AbortRequested()) {
    status_ = status::kAborted;
    return true;
  }
  return false;
}

void CommKit::WaitOutputDrained(ComPort& port, uint16_t ticks) {
  status_ = status::kOk;
  TickTimer timer;
  StartTimer(timer, ticks);
  auto drained = [&] { return layer_->OutputDrained(port); };
  while (status_ == status::kOk && !drained() && !CheckTimeoutOrAbort(port, timer)) {
    WaitStep(drained);
  }
  CommStatus base = status::Base(status_);
  if (base == status::kTimeout || base == status::kAborted) {
    ReportError(port, status::ViaPort(base));
  }
}

// A count larger than the ring can ever have free is not refused at once; the wait runs until the
// timeout or an abort.
bool CommKit::WaitOutputRoom(ComPort& port, uint16_t count, int32_t ticks) {
  status_ = status::kOk;
  if (OutputFree(port) >= count) return true;  // no wait, so no timer to start
  // The interrupt handler mostly makes the room at once: the clock is read for a real wait only.
  machine_.SafePoint();
  if (OutputFree(port) >= count) return true;
  TickTimer timer;
  StartTimer(timer, ticks);
  auto room = [&] { return OutputFree(port) >= count; };
  while (!room() && !CheckTimeoutOrAbort(port, timer)) WaitStep(room);
  return status_ == status::kOk;
}

void CommKit::SetHardwareFlow(ComPort& port, uint16_t high_mark, uint16_t low_mark,
                              uint8_t options) {
  status_ = status::kOk;
  if (options == 0) {
    ReportError(port, status::ViaPort(status::kProgrammingError));
    return;
  }
  // The marks must satisfy 10 <= low <= high <= input ring size; 1800 and 200 pass with a ring of
  // 4096.
  if (high_mark < kMinFlowMark || high_mark > port.input().size() || low_mark < kMinFlowMark ||
      low_mark > high_mark) {
    ReportError(port, status::ViaPort(status::kOutOfRange));
    return;
  }
  HardwareFlow flow;
  // Options 0x0A (drop RTS, need CTS) give CTS as both watched and required, and RTS as both
  // control and active. With 0x8A CTS is still watched, but its required level becomes 0.
  flow.watched_lines = ((options & kFlowNeedDsr) ? modem_status::kDsr : 0) |
                       ((options & kFlowNeedCts) ? modem_status::kCts : 0);
  flow.required_levels = flow.watched_lines & ~((options & kFlowDsrLow) ? modem_status::kDsr : 0) &
                         ~((options & kFlowCtsLow) ? modem_status::kCts : 0);
  flow.control_lines = ((options & kFlowDropDtr) ? modem_control::kDtr : 0) |
                       ((options & kFlowDropRts) ? modem_control::kRts : 0);
  flow.active_levels = flow.control_lines & ~((options & kFlowDtrLow) ? modem_control::kDtr : 0) &
                       ~((options & kFlowRtsLow) ? modem_control::kRts : 0);
  flow.high_mark = high_mark;
  flow.low_mark = low_mark;
  InterruptsOff off(machine_);
  port.SetHardwareFlow(flow);
}

void CommKit::ClearHardwareFlow(ComPort& port) {
  status_ = status::kOk;
  bool held_remote;
  uint8_t released_lines;
  {
    InterruptsOff off(machine_);
    // Both values describe the flow control about to be cleared, so they are read first, in the
    // same stretch without interrupts.
    held_remote = port.receive_blocked();
    released_lines = port.ReleasedModemControl();
    port.ClearHardwareFlow();
  }
  // Lines dropped to hold the remote sender go back up, and output held for a status line
  // goes on: nothing else would ever release them.
  if (held_remote) {
    SetModemLines(port, released_lines & modem_control::kDtr, released_lines & modem_control::kRts);
  }
  if (OutputCount(port) != 0) KickTransmitter(port);
  // Drops any status the calls above left, so clearing flow control ends with kOk.
  status_ = status::kOk;
}

void CommKit::SetRtsLine(ComPort& port, bool up) {
  status_ = status::kOk;
  // SetModemLines takes both lines at once, so DTR is passed as the port's image has it;
  // SetDtrLine does the same for RTS.
  SetModemLines(port, port.modem_control_image() & modem_control::kDtr, up);
}

void CommKit::SetDtrLine(ComPort& port, bool up) {
  status_ = status::kOk;
  SetModemLines(port, up, port.modem_control_image() & modem_control::kRts);
}

uint8_t CommKit::TakeModemStatus(ComPort& port, uint8_t keep_mask) {
  status_ = status::kOk;
  InterruptsOff off(machine_);
  return port.TakeModemStatus(keep_mask);
}

void CommKit::SetAbortCheck(ComPort& port, std::function<bool()> abort_check) {
  status_ = status::kOk;
  port.SetAbortCheck(std::move(abort_check));
}

void CommKit::SetPortOption(ComPort& port, uint16_t bits) {
  status_ = status::kOk;
  port.AddCallerOptions(bits);
}

void CommKit::ClearPortOption(ComPort& port, uint16_t bits) {
  status_ = status::kOk;
  port.RemoveCallerOptions(bits);
}

}  // namespace comm
