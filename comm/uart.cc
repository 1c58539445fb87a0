/*
 * Drives PC serial chips directly through their I/O registers and serves their interrupts. Opening
 * a port looks up its table row, checks that a chip answers, saves the found state, claims an
 * interrupt entry and arms the chip. From then on callers and the handler meet in the port's two
 * rings: the handler stores received bytes that ReadChar takes, and WriteChar queues bytes that
 * SendStep passes to the transmitter. Foreground code touches the rings and the shared registers
 * with interrupts off, as the handler may run at other times. Closing disarms first, then puts
 * back what was saved and frees the entry.
 */
#include "comm/uart.h"

#include <algorithm>
#include <new>

#include "comm/comm_kit.h"
#include "comm/interrupts_off.h"
#include "comm/uart_registers.h"
#include "platform/clock.h"

namespace comm {

using namespace uart;

namespace {

// Rows hold base address, IRQ and interrupt vector, indexed by port number from 0. For IRQs below
// 8 the vector is 8 plus the IRQ, so IRQ 4 gives 0x0C.
constexpr std::array<UartPortEntry, UartLayer::kPorts> kDefaultPortTable = {{
    {0x3F8, 4, 0x0C},   // COM1
    {0x2F8, 3, 0x0B},   // COM2
    {0x3E8, 4, 0x0C},   // COM3
    {0x2E8, 3, 0x0B},   // COM4
    {0x4220, 3, 0x0B},  // COM5
    {0x4228, 3, 0x0B},  // COM6
    {0x5220, 3, 0x0B},  // COM7
    {0x5228, 3, 0x0B},  // COM8
}};

// The two sets of defaults for COM3 and COM4.
constexpr uint8_t kCom3 = 2;
// Both pairs below are indexed by port number minus kCom3, so COM3 must stay directly before COM4.
constexpr uint8_t kCom4 = 3;
constexpr std::array<UartPortEntry, 2> kAtCom3And4 = {{{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};
constexpr std::array<UartPortEntry, 2> kPs2Com3And4 = {{{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}}};

// Indexed by the numeric value of UartType, so the order must match that enum.
constexpr const char* kUartTypeNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};

// Line control codes indexed by parity (none, odd, even, mark, space).
constexpr uint8_t kParityCodes[] = {0x00, 0x08, 0x18, 0x28, 0x38};

// FIFO control values for the receive trigger levels: up to 3, 4..7, 8..13, above 13.
struct TriggerCode {
  uint8_t up_to_level;
  uint8_t fifo_control;
};
// Searched from the top for the first row whose limit covers the level, so the limits must rise.
// The 255 row catches the rest of the uint8_t range: level 8 gives 0x81, level 20 gives 0xC1.
constexpr TriggerCode kTriggerCodes[] = {{3, 0x01}, {7, 0x41}, {13, 0x81}, {255, 0xC1}};

constexpr uint8_t kBiosServices = 0x15;
constexpr uint8_t kSystemConfiguration = 0xC0;
constexpr uint8_t kAtModelByte = 0xFC;
constexpr uint8_t kSubmodelExtended = 0x80;

// The entry number is added to this to give a handler its identity, so entry 1 becomes 0xC0A10001.
constexpr uint32_t kHandlerAddressBase = 0xC0A10000;
// A safety net against a chip that never stops reporting causes or data.
constexpr int kMaxReadsPerInterrupt = 1024;
// A 16550A's transmit FIFO: filled whole at each transmitter-empty interrupt.
constexpr uint8_t kTransmitFifoSize = 16;
// About one character time at 110 bps.
constexpr int kStatusWaitMs = 100;

// Packs the format into one line control byte. Even parity, 7 data bits and 1 stop bit give 0x18 |
// 0x02 | 0 = 0x1A. Parity values past the table are clamped to its last code, and a stop count
// other than 2 counts as one stop bit.
uint8_t LineControlFor(Parity parity, uint8_t data_bits, uint8_t stop_bits) {
  uint8_t parity_code = kParityCodes[std::min<size_t>(static_cast<size_t>(parity), 4)];
  // Two bits hold 5 to 8 data bits as 0 to 3; values outside that range wrap through the mask.
  uint8_t data_code = (data_bits - 5) & 0x03;
  uint8_t stop_code = stop_bits == 2 ? kLcrTwoStopBits : 0;
  return parity_code | data_code | stop_code;
}

// The inverse of the parity part of LineControlFor: 0x1A shifted right by 3 is 3, which is even.
// Bit 3 of the register enables parity, so the even codes 0, 2, 4 and 6 mean no parity whatever
// their other bits say.
Parity ParityFromLineControl(uint8_t line_control) {
  switch ((line_control >> 3) & 0x07) {
    case 1:
      return Parity::kOdd;
    case 3:
      return Parity::kEven;
    case 5:
      return Parity::kMark;
    case 7:
      return Parity::kSpace;
    default:
      return Parity::kNone;
  }
}

// Both limits are allowed sizes.
bool RingSizeInRange(uint16_t size) {
  return size >= UartLayer::kMinRingSize && size <= UartLayer::kMaxRingSize;
}

}  // namespace

// The type indexes the name table unchecked, so it must be one of the declared enum values.
const char* UartTypeName(UartType type) { return kUartTypeNames[static_cast<int>(type)]; }

UartLayer::UartLayer(CommKit& kit) : DeviceLayer(kit), port_table_(kDefaultPortTable) {}

uint32_t UartLayer::HandlerAddress(uint8_t entry) { return kHandlerAddressBase + entry; }

pc::Machine& UartLayer::machine() { return kit().machine(); }

uint8_t UartLayer::In(const ComPort& port, uint16_t reg) {
  return machine().In(port.uart_base() + reg);
}

void UartLayer::Out(const ComPort& port, uint16_t reg, uint8_t value) {
  machine().Out(port.uart_base() + reg, value);
}

// ---- Opening and closing ----

void UartLayer::OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t input_size,
                             uint16_t output_size) {
  // Each early return below leaves port null and lets the unique_ptr free the record; nothing is
  // registered until the checks have passed.
  kit().set_status(status::kOk);
  port = nullptr;
  if (!RingSizeInRange(input_size) || !RingSizeInRange(output_size)) {
    kit().set_status(status::kOutOfRange);
    return;
  }
  if (port_number >= kPorts) {
    kit().set_status(status::kBadPortNumber);
    return;
  }
  std::unique_ptr<ComPort> record(new (std::nothrow) ComPort(port_number, *this));
  if (!record || !record->input().Allocate(input_size) || !record->output().Allocate(output_size)) {
    kit().set_status(status::kNoMemory);
    return;
  }
  // Rewrites the table row before it is read. For these two ports an earlier OverridePortTable
  // survives only if the machine type keeps the table.
  if (port_number == kCom3 || port_number == kCom4) ApplyMachineRule(port_number);
  const UartPortEntry& entry = port_table_[port_number];
  record->PlaceOnUart(entry.base, entry.irq, entry.vector);
  if (!UartPresent(entry.base)) {
    kit().set_status(status::kNoUart);
    return;
  }
  // Must come before arming, which changes the vector, the interrupt enables and the modem control
  // that the snapshot has to preserve.
  SnapshotUart(*record, record->snapshot());
  uint8_t interrupt_entry = LowestFreeEntry();
  if (interrupt_entry == 0 || kit().registry().Full()) {
    kit().set_status(status::kNoFreeSlot);
    return;
  }
  record->set_options(option::kDefault);
  record->BufferOutput();
  record->set_interrupt_entry(interrupt_entry);
  // The registry takes ownership on the next line; entries_ keeps just this plain pointer for the
  // handler, and ReleasePort clears it.
  ComPort* opened = record.get();
  kit().registry().Add(std::move(record));
  entries_[interrupt_entry - 1] = opened;

  // Reading the chip here fills the record with the line settings and modem lines already in
  // force, so opening does not change the format or the rate.
  GetLineParams(*opened, true);
  bool dtr, rts;
  GetModemLines(*opened, dtr, rts);
  // Quiets the chip and discards stale causes before the new handler is hooked. The vector is left
  // alone since ArmPort replaces it at once.
  DisarmPort(*opened, false);
  ArmPort(*opened, true);
  // The calls above set the status themselves, so the result of the open is stated last.
  kit().set_status(status::kOk);
  port = opened;
}

void UartLayer::ApplyOpenOptions(ComPort& port, uint16_t options) {
  port.SetCallerOptions(options);
  bool raise = (options & option::kRaiseLinesOnOpen) != 0;
  SetModemLines(port, raise, raise);
}

// Does nothing on a null port. The vector is not restored by DisarmPort here, because both
// branches below put it back from the snapshot. The IRQ is already masked by then, so no interrupt
// arrives while the vector changes hands.
void UartLayer::ClosePort(ComPort*& port) {
  kit().set_status(status::kOk);
  if (port == nullptr) return;
  DisarmPort(*port, false);
  if (port->HasOption(option::kRestoreOnClose)) {
    RestoreUart(*port, port->snapshot());
  } else {
    const UartSnapshot& found = port->snapshot();
    // Uses the vector number stored with the snapshot, the one the saved handler was read from.
    if (found.has_vector) machine().SetVector(found.vector_number, found.vector);
    Out(*port, kModemControl, port->DropModemControl(modem_control::kOut2));
  }
  // Comes after the restore, so with both options set the lines end up low rather than as they
  // were found.
  if (port->HasOption(option::kDropLinesOnClose)) {
    port->set_modem_control_image(0);
    Out(*port, kModemControl, 0);
  }
  ReadPendingState(*port);
  ReleasePort(port);
}

// The entry number is read and its slot cleared while the record still exists; the base class call
// comes last. Otherwise the handler could look up a port that is gone.
void UartLayer::ReleasePort(ComPort*& port) {
  uint8_t entry = port->interrupt_entry();
  if (entry >= 1 && entry <= kInterruptEntries) entries_[entry - 1] = nullptr;
  DeviceLayer::ReleasePort(port);
}

// Entries are numbered from 1 while the array starts at 0, which leaves 0 free to mean that none
// is available. With entries 1 and 3 taken, the result is 2.
uint8_t UartLayer::LowestFreeEntry() const {
  for (uint8_t i = 0; i < kInterruptEntries; ++i) {
    if (entries_[i] == nullptr) return i + 1;
  }
  return 0;
}

// Tests register bits that read as zero on this chip family, then checks that interrupt enable
// really holds a written zero. An address that reads 0xFF fails the first test before anything is
// written. The enable value found is written back after the probe.
bool UartLayer::UartPresent(uint16_t base) {
  pc::Machine& m = machine();
  uint8_t interrupt_enable = m.In(base + kInterruptEnable);
  if (interrupt_enable > 0x0F) return false;
  if (m.In(base + kInterruptId) & 0x30) return false;
  if (m.In(base + kModemControl) >= 0x20) return false;
  m.Out(base + kInterruptEnable, 0);
  bool cleared = m.In(base + kInterruptEnable) == 0;
  m.Out(base + kInterruptEnable, interrupt_enable);
  return cleared;
}

// Replaces the row for COM3 or COM4 only; other port numbers would index outside the pair. With
// the AT defaults, port number 3 takes index 1: base 0x2E8, IRQ 3, vector 0x0B.
void UartLayer::ApplyMachineRule(uint8_t port_number) {
  const std::array<UartPortEntry, 2>* defaults;
  switch (machine_type_) {
    case uart_machine::kPs2:
      defaults = &kPs2Com3And4;
      break;
    case uart_machine::kAt:
      defaults = &kAtCom3And4;
      break;
    case uart_machine::kDecide:
      defaults = MachineIsPs2Class() ? &kPs2Com3And4 : &kAtCom3And4;
      break;
    default:
      return;
  }
  port_table_[port_number] = (*defaults)[port_number - kCom3];
}

// Decides in two steps: a model byte above 0xFC rules the class out, then the BIOS configuration
// table must be available and agree. Carry set means the BIOS does not support the call. A
// configuration model of 0xFC counts with submodel 4 but not with 3, and a submodel with its top
// bit set is refused.
bool UartLayer::MachineIsPs2Class() {
  uint8_t model = machine().BiosModelByte();
  if (model > kAtModelByte) return false;
  pc::Registers regs;
  regs.set_ah(kSystemConfiguration);
  machine().Interrupt(kBiosServices, regs);
  if (regs.flags & pc::Registers::kCarryFlag) return false;
  // The table at ES:BX: length word, then model and submodel bytes.
  uint8_t config_model = machine().ReadMemory(regs.es, regs.bx + 2);
  uint8_t submodel = machine().ReadMemory(regs.es, regs.bx + 3);
  if (submodel & kSubmodelExtended) return false;
  return config_model < kAtModelByte || (config_model == kAtModelByte && submodel > 3);
}

// A zero argument keeps that field, so one value can be changed alone. A port number outside the
// table is ignored with the status left at kOk. An open port keeps the address, IRQ and vector it
// was given when opened.
void UartLayer::OverridePortTable(uint8_t port_number, uint16_t base, uint8_t irq, uint8_t vector) {
  kit().set_status(status::kOk);
  if (port_number >= kPorts) return;
  UartPortEntry& entry = port_table_[port_number];
  if (base != 0) entry.base = base;
  if (irq != 0) entry.irq = irq;
  if (vector != 0) entry.vector = vector;
}

// ---- Line settings ----

void UartLayer::SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                              uint8_t stop_bits) {
  kit().set_status(status::kOk);
  // A rate of zero means keep the current one and change the format alone. A rate out of range
  // returns before anything is written, so the old format stays too.
  if (baud != 0) {
    if (baud < kMinBaud || baud > kMaxBaud) {
      ReportError(port, status::ViaPort(status::kBadBaud));
      return;
    }
    // While the divisor latch is open, the data and interrupt enable addresses reach the divisor
    // instead. A handler running then would read divisor bytes as characters.
    InterruptsOff off(machine());
    WriteDivisor(port, port.line_control_image(), static_cast<uint16_t>(kDivisorClock / baud));
    port.set_baud(baud);
  }
  port.set_line_control_image(LineControlFor(parity, data_bits, stop_bits));
  Out(port, kLineControl, port.line_control_image());
  port.SetFormat(parity, data_bits, stop_bits);
  if (baud != 0) {
    // After a rate change, what the chip gathered is discarded: the status bytes go into the
    // images, and the data and interrupt identification reads clear leftovers of the old rate.
    uint8_t line_status = In(port, kLineStatus);
    port.SetStatusImages(line_status, In(port, kModemStatus));
    In(port, kData);
    In(port, kInterruptId);
  }
}

// Expects interrupts to be off in the caller. The low byte goes to the data address and the high
// byte to the interrupt enable address; the last write closes the latch and puts line_control in
// force.
void UartLayer::WriteDivisor(const ComPort& port, uint8_t line_control, uint16_t divisor) {
  Out(port, kLineControl, line_control | kLcrDivisorLatch);
  Out(port, kData, divisor & 0xFF);
  Out(port, kInterruptEnable, divisor >> 8);
  Out(port, kLineControl, line_control);
}

// Without from_hardware this just returns the stored settings. Otherwise it decodes the chip and
// refreshes the record: a line control of 0x1A has low bits 2, so 7 data bits, with even parity
// and one stop bit.
LineParams UartLayer::GetLineParams(ComPort& port, bool from_hardware) {
  kit().set_status(status::kOk);
  if (from_hardware) {
    InterruptsOff off(machine());
    // Gives characters under way time to leave before line control is touched; on a timeout it
    // goes on regardless.
    WaitLineStatus(port, kLsrTransmitterEmpty);
    uint8_t line_control = In(port, kLineControl);
    Out(port, kLineControl, line_control | kLcrDivisorLatch);
    uint16_t divisor = In(port, kData) | (In(port, kInterruptEnable) << 8);
    Out(port, kLineControl, line_control);
    // A divisor of zero is handled apart to avoid dividing by zero.
    port.set_baud(divisor == 0 ? kDivisorClock : kDivisorClock / divisor);
    port.SetFormat(ParityFromLineControl(line_control), (line_control & 0x03) + 5,
                   (line_control & kLcrTwoStopBits) ? 2 : 1);
    // The latch bit is kept out of the image, as later writes of the image would otherwise leave
    // the divisor mapped over the data register.
    port.set_line_control_image(line_control & ~kLcrDivisorLatch);
  }
  return port.line_params();
}

void UartLayer::SetModemLines(ComPort& port, bool dtr, bool rts) {
  kit().set_status(status::kOk);
  // OUT2 is included whatever the caller asks, because on PC hardware it connects the chip's
  // interrupt output to the controller. Dropping it here would silence an armed port.
  port.set_modem_control_image(modem_control::kOut2 | (dtr ? modem_control::kDtr : 0) |
                               (rts ? modem_control::kRts : 0));
  Out(port, kModemControl, port.modem_control_image());
}

void UartLayer::GetModemLines(ComPort& port, bool& dtr, bool& rts) {
  kit().set_status(status::kOk);
  // The image takes the whole register, so later changes to single bits start from what the chip
  // really holds.
  port.set_modem_control_image(In(port, kModemControl));
  dtr = (port.modem_control_image() & modem_control::kDtr) != 0;
  rts = (port.modem_control_image() & modem_control::kRts) != 0;
}

// ---- Arming ----

namespace {

// The controller's mask register and the IRQ's bit in it.
struct IrqMask {
  uint16_t mask_port;
  uint8_t bit;
};

// IRQs 0 to 7 belong to the first controller and 8 to 15 to the second. IRQ 4 gives bit 0x10 in
// the master mask; IRQ 10 gives bit 0x04 in the slave mask.
IrqMask MaskFor(uint8_t irq) {
  irq &= 0x0F;
  if (irq < 8) return {kMasterMask, static_cast<uint8_t>(1 << irq)};
  return {kSlaveMask, static_cast<uint8_t>(1 << (irq - 8))};
}

}  // namespace

// Opens the path from the chip inwards and connects it last: enables and stale causes first, then
// the vector, the controller mask, and finally OUT2. The vector must be in place before the mask
// opens, or an interrupt would reach the former handler.
void UartLayer::ArmPort(ComPort& port, bool hook_vector) {
  kit().set_status(status::kOk);
  InterruptsOff off(machine());
  port.set_interrupt_enable_image(kIerArmed);
  Out(port, kInterruptEnable, 0);
  Out(port, kInterruptEnable, kIerArmed);
  uint8_t line_status = In(port, kLineStatus);
  port.SetStatusImages(line_status, In(port, kModemStatus));
  In(port, kData);
  In(port, kInterruptId);

  IrqMask mask = MaskFor(port.irq());
  // Remembered as an option on the port so that AcknowledgeInterrupt knows whether two controllers
  // need an end of interrupt.
  port.SetSecondController((port.irq() & 0x0F) >= 8);
  if (hook_vector) machine().SetVector(port.vector(), HandlerVector(port.interrupt_entry()));
  machine().Out(mask.mask_port, machine().In(mask.mask_port) & ~mask.bit);
  if (mask.mask_port == kSlaveMask) {
    // The second controller reaches the processor through the cascade input of the first, so that
    // input must be open too.
    machine().Out(kMasterMask, machine().In(kMasterMask) & ~kCascadeMaskBit);
  }
  Out(port, kModemControl, port.RaiseModemControl(modem_control::kOut2));
  // Lets the next KickTransmitter start sending; while this flag is false, it waits for a
  // transmitter-empty interrupt instead.
  port.set_transmitter_idle(true);
}

// Cuts the chip off from the controller first, then disables its causes, clears what is pending
// and masks the IRQ. The vector goes back last, when the IRQ is masked. The master's cascade input
// stays open because other devices on the second controller depend on it.
void UartLayer::DisarmPort(ComPort& port, bool restore_vector) {
  kit().set_status(status::kOk);
  InterruptsOff off(machine());
  Out(port, kModemControl, port.DropModemControl(modem_control::kOut2));
  port.set_interrupt_enable_image(0);
  Out(port, kInterruptEnable, 0);
  ReadPendingState(port);
  IrqMask mask = MaskFor(port.irq());
  machine().Out(mask.mask_port, machine().In(mask.mask_port) | mask.bit);
  if (restore_vector && port.snapshot().has_vector) {
    machine().SetVector(port.vector(), port.snapshot().vector);
  }
}

// The values are thrown away; reading is the point. These four reads clear the line status, modem
// status, received data and transmitter-empty causes in turn. The divisor latch must be closed, or
// the data read would return a divisor byte.
void UartLayer::ReadPendingState(const ComPort& port) {
  In(port, kLineStatus);
  In(port, kModemStatus);
  In(port, kData);
  In(port, kInterruptId);
}

// ---- Snapshot ----

void UartLayer::SnapshotUart(ComPort& port, UartSnapshot& snapshot) {
  kit().set_status(status::kOk);
  snapshot.interrupt_enable = In(port, kInterruptEnable);
  snapshot.modem_control = In(port, kModemControl);
  {
    InterruptsOff off(machine());
    snapshot.line_control = In(port, kLineControl);
    Out(port, kLineControl, snapshot.line_control | kLcrDivisorLatch);
    snapshot.divisor_low = In(port, kData);
    snapshot.divisor_high = In(port, kInterruptEnable);
    Out(port, kLineControl, snapshot.line_control);
  }
  snapshot.has_fifo_state = ClassifyUart(port.uart_base(), false) == UartType::k16550A;
  if (snapshot.has_fifo_state) snapshot.fifo_state = In(port, kInterruptId);
  snapshot.has_vector = false;
  // The row is found by base address, and the first match supplies the vector number and the
  // handler installed there.
  for (const UartPortEntry& entry : port_table_) {
    if (entry.base == port.uart_base()) {
      snapshot.has_vector = true;
      snapshot.vector_number = entry.vector;
      snapshot.vector = machine().GetVector(entry.vector);
      break;
    }
  }
}

void UartLayer::RestoreUart(ComPort& port, const UartSnapshot& snapshot) {
  kit().set_status(status::kOk);
  Out(port, kInterruptEnable, snapshot.interrupt_enable);
  Out(port, kModemControl, snapshot.modem_control);
  {
    // WriteDivisor also writes the saved line control, so rate and format come back together.
    InterruptsOff off(machine());
    WriteDivisor(port, snapshot.line_control, snapshot.divisor_low | (snapshot.divisor_high << 8));
  }
  if (snapshot.has_fifo_state) {
    // Both top bits set mean the FIFO was on. The trigger level cannot be read back from the chip,
    // so 8 is used, which SetFifo turns into 0x81.
    bool fifo_was_on = (snapshot.fifo_state & kIirFifoMask) == kIirFifoMask;
    SetFifo(port.uart_base(), fifo_was_on, 8);
  }
  if (!snapshot.has_vector) return;
  for (const UartPortEntry& entry : port_table_) {
    if (entry.base == port.uart_base()) machine().SetVector(entry.vector, snapshot.vector);
  }
}

// ---- Chip type and FIFO ----

UartType UartLayer::ClassifyUart(uint16_t base, bool full_check) {
  pc::Machine& m = machine();
  if (full_check && !UartPresent(base)) return UartType::kNone;
  uint8_t scratch = m.In(base + kScratch);
  m.Out(base + kScratch, 0xF0);
  if (m.In(base + kScratch) != 0xF0) return UartType::k8250B;
  m.Out(base + kScratch, scratch);

  uint8_t kept = m.In(base + kInterruptId);
  m.Out(base + kFifoControl, kFcrProbe);
  uint8_t probed = m.In(base + kInterruptId);
  // The FIFO was off before the probe, so it is switched off again; one that was already on is
  // left running.
  if ((kept & kIirFifoMask) != kIirFifoMask) {
    m.Out(base + kFifoControl, kFcrEnable);
    m.Out(base + kFifoControl, kFcrOff);
  }
  // The top two bits of the identification report the FIFO: 3 is a working one, 2 the 16550's.
  switch (probed >> 6) {
    case 3:
      return UartType::k16550A;
    case 2:
      return UartType::k16550;
    default:  // 01 is no FIFO the kit can use either
      return UartType::k16450;
  }
}

void UartLayer::SetFifo(uint16_t base, bool enable, uint8_t trigger_level) {
  pc::Machine& m = machine();
  // An open port on this address must learn how much the chip takes at once: 16 bytes with the
  // FIFO, otherwise 1. With no such port, the chip alone is programmed.
  for (ComPort* port : entries_) {
    if (port != nullptr && port->uart_base() == base) {
      port->set_transmit_burst(enable ? kTransmitFifoSize : 1);
    }
  }
  m.Out(base + kFifoControl, kFcrEnable);
  if (!enable) {
    m.Out(base + kFifoControl, kFcrOff);
    return;
  }
  for (const TriggerCode& code : kTriggerCodes) {
    if (trigger_level <= code.up_to_level) {
      m.Out(base + kFifoControl, code.fifo_control);
      return;
    }
  }
}

// ---- Reading and writing ----

uint8_t UartLayer::ReadChar(ComPort& port) {
  kit().set_status(status::kOk);
  uint8_t c;
  CommStatus code = status::kOk;
  {
    InterruptsOff off(machine());
    if (port.input().empty()) {
      c = 0xFF;
      code = status::kNoData;
    } else {
      c = port.input().Take();
      uint8_t errors = port.TakeLineErrors(kLsrErrors);
      if (errors & kLsrOverrun) {
        code = status::kOverrun;
      } else if (errors & kLsrParity) {
        code = status::kParityError;
      } else if (errors & kLsrFraming) {
        code = status::kFramingError;
      } else if (port.TakeOverflow()) {
        code = status::kBufferFull;
      }
      // Taking a byte made room, so a sender held back by OnReceivedData may now be due to go on.
      ReleaseRemoteSender(port);
    }
  }
  // Errors are reported after the block above has ended its interrupts-off section. For an empty
  // ring the plain kNoData is set again, so that it is what the caller finds.
  if (code == status::kNoData) {
    ReportError(port, status::ViaPort(code));
    kit().set_status(status::kNoData);
  } else if (code != status::kOk) {
    ReportError(port, status::ViaPort(code));
  }
  return c;
}

// Positions count from 1, so n = 1 is the next byte ReadChar would take; 0 or a position past the
// stored bytes is reported as no data.
uint8_t UartLayer::PeekInput(ComPort& port, uint16_t n) {
  kit().set_status(status::kOk);
  {
    InterruptsOff off(machine());
    if (n >= 1 && port.input().count() >= n) return port.input().PeekAt(n - 1);
  }
  ReportError(port, status::ViaPort(status::kNoData));
  kit().set_status(status::kNoData);
  return 0xFF;
}

// With buffering the byte goes into the ring, and the kick matters only when the transmitter is
// idle; a busy one fetches it at its next interrupt. A full ring, or a busy chip without
// buffering, drops the byte and reports kBufferFull.
void UartLayer::WriteChar(ComPort& port, uint8_t c) {
  kit().set_status(status::kOk);
  if (port.output_buffered()) {
    {
      InterruptsOff off(machine());
      if (!port.output().full()) {
        port.output().Store(c);
        KickTransmitter(port);
        return;
      }
    }
  } else if (In(port, kLineStatus) & kLsrHoldingEmpty) {
    Out(port, kData, c);
    return;
  }
  ReportError(port, status::ViaPort(status::kBufferFull));
}

void UartLayer::KickTransmitter(ComPort& port) {
  // The idle test and the send must not be split: a handler running between them could start the
  // transmitter itself.
  InterruptsOff off(machine());
  if (port.transmitter_idle()) SendStep(port);
}

bool UartLayer::InputReady(ComPort& port) {
  kit().set_status(status::kOk);
  return !port.input().empty();
}

bool UartLayer::OutputReady(ComPort& port) {
  kit().set_status(status::kOk);
  if (port.output_buffered()) return !port.output().full();
  return (In(port, kLineStatus) & kLsrHoldingEmpty) != 0;
}

// The ring is empty and so is the chip: its FIFO is switched off at the close, which would lose
// what it still held.
bool UartLayer::OutputDrained(ComPort& port) {
  kit().set_status(status::kOk);
  if (!port.output().empty()) return false;
  // Transmitter empty also covers the character still being shifted out, which holding empty would
  // miss.
  return (In(port, kLineStatus) & kLsrTransmitterEmpty) != 0;
}

// Uses a zero byte as a timer: once it has moved from the holding register to the shifter, the
// break bit goes on, and it comes off when the shifter is empty. Interrupts stay off throughout so
// the handler cannot slip in another character. The three waits may last about 100 ms each.
void UartLayer::SendBreakSignal(ComPort& port) {
  kit().set_status(status::kOk);
  uint8_t line_control = In(port, kLineControl);
  InterruptsOff off(machine());
  WaitLineStatus(port, kLsrHoldingEmpty);
  Out(port, kData, 0);
  WaitLineStatus(port, kLsrHoldingEmpty);
  Out(port, kLineControl, line_control | kLcrBreak);
  WaitLineStatus(port, kLsrTransmitterEmpty);
  Out(port, kLineControl, line_control);
}

void UartLayer::ReportError(ComPort& port, CommStatus code) { ReportThroughPort(port, code); }

// Returns as soon as one of the given bits is set, polling once per millisecond. The last read
// covers a bit that came up during the final delay. Callers here carry on after a timeout.
bool UartLayer::WaitLineStatus(const ComPort& port, uint8_t bits) {
  for (int waited = 0; waited < kStatusWaitMs; ++waited) {
    if (In(port, kLineStatus) & bits) return true;
    kit().clock().DelayMs(1);
  }
  return (In(port, kLineStatus) & bits) != 0;
}

// ---- Send step and flow control ----

void UartLayer::SendStep(ComPort& port, uint8_t count) {
  if (port.output().empty()) return;
  if (port.StatusLinesHoldTransmitter()) {
    port.set_transmit_blocked(true);
    return;
  }
  // Switches to the sending enables so that the chip interrupts when it has room again, which is
  // what keeps the ring draining.
  port.set_interrupt_enable_image(kIerSending);
  Out(port, kInterruptEnable, kIerSending);
  port.set_transmitter_idle(false);
  WaitLineStatus(port, kLsrHoldingEmpty);
  // One string output (REP OUTSB) for the characters of a FIFO load.
  uint8_t load[kTransmitFifoSize];
  // The smallest of request, ring content and array size: a request for 16 with 5 bytes waiting
  // sends 5. The last limit keeps TakeBlock inside load.
  size_t n = std::min<size_t>({count, port.output().count(), kTransmitFifoSize});
  port.output().TakeBlock(load, n);
  machine().OutString(port.uart_base() + kData, load, n);
  port.set_transmit_blocked(false);
}

// The port decides whether a hold is due and supplies the new modem control value; this writes it
// to the chip. ReleaseRemoteSender is its counterpart after bytes are taken.
void UartLayer::HoldRemoteSender(ComPort& port) {
  if (port.RemoteSenderDueForHold()) Out(port, kModemControl, port.HoldRemoteSender());
}

void UartLayer::ReleaseRemoteSender(ComPort& port) {
  if (port.RemoteSenderDueForRelease()) Out(port, kModemControl, port.ReleaseRemoteSender());
}

// ---- Interrupt handler ----

pc::InterruptVector UartLayer::HandlerVector(uint8_t entry) {
  // The closure keeps the layer and the entry number, not the port, so the port is looked up anew
  // at each interrupt. The layer must outlive the hooked vector.
  return {HandlerAddress(entry), [this, entry](pc::Registers&) { ServeInterrupt(entry); }};
}

void UartLayer::ServeInterrupt(uint8_t entry) {
  // Entry numbers start at 1, the array at 0.
  ComPort* served = entries_[entry - 1];
  if (served == nullptr) return;
  ComPort& port = *served;
  // The cause is read only when there is a round left to serve it: reading it takes a
  // transmitter-empty signal off the chip, and one read but not served stops the output for good.
  bool causes_left = true;
  for (int round = 0; round < kMaxReadsPerInterrupt; ++round) {
    uint8_t identification = In(port, kInterruptId);
    if (identification & kIirNonePending) {
      causes_left = false;
      break;
    }
    ServeCause(port, identification);
  }
  if (causes_left) RaiseInterruptAgain(port);
  // Sent after the causes have been served, so the controller does not pass this IRQ on again in
  // the middle of the work.
  AcknowledgeInterrupt(port);
}

void UartLayer::ServeCause(ComPort& port, uint8_t identification) {
  switch (identification & kIirCauseMask) {
    case kIirModemStatus:
      OnModemStatus(port);
      break;
    case kIirTransmitEmpty:
      OnTransmitEmpty(port);
      break;
    case kIirReceivedData:
      OnReceivedData(port, identification);
      break;
    case kIirLineStatus:
      port.GatherLineStatus(In(port, kLineStatus));
      break;
  }
}

// The handler stopped with causes still pending: the chip's request line stays up and an
// edge-triggered controller would never see it again. Turning the chip's interrupts off and on
// drops the line and raises it anew (a still empty transmitter reports itself again), so the
// rest is served as the next interrupt.
void UartLayer::RaiseInterruptAgain(ComPort& port) {
  Out(port, kInterruptEnable, 0);
  // Writes the image rather than a constant, so a port that was sending keeps its sending enables.
  Out(port, kInterruptEnable, port.interrupt_enable_image());
}

void UartLayer::OnModemStatus(ComPort& port) {
  constexpr uint8_t kKeptChanges =
      modem_status::kDeltaCts | modem_status::kDeltaDsr | modem_status::kDeltaDcd;
  port.GatherModemStatus(In(port, kModemStatus), kKeptChanges);
  // Only an idle transmitter takes the next byte: a busy one still holds the last.
  if (port.transmitter_idle()) SendStep(port);
}

void UartLayer::OnTransmitEmpty(ComPort& port) {
  // Set before the decision below; SendStep clears it again if it really loads something. When
  // nothing is sent, the flag stays true so that a later write or line change can restart the
  // output.
  port.set_transmitter_idle(true);
  port.GatherLineStatus(In(port, kLineStatus));
  if (!port.output().empty() && !port.transmit_blocked()) {
    SendStep(port, port.transmit_burst());  // the FIFO's room
  } else {
    // Nothing to send or held by flow control: go back to the plain armed enables until SendStep
    // switches the sending ones on again.
    port.set_interrupt_enable_image(kIerArmed);
    Out(port, kInterruptEnable, kIerArmed);
  }
}

// Without FIFO bits in the identification, one byte is read and the next brings its own interrupt.
// With them, it reads on until line status shows no more data, up to 1024 bytes.
void UartLayer::OnReceivedData(ComPort& port, uint8_t identification) {
  for (int reads = 0; reads < kMaxReadsPerInterrupt; ++reads) {
    uint8_t c = In(port, kData);
    if (!port.input().full()) {
      port.input().Store(c);
    } else {
      // The byte has already been read from the chip, which clears the cause; with the ring full
      // it is dropped and counted for ReadChar to report.
      port.CountOverflow();
    }
    HoldRemoteSender(port);
    if ((identification & kIirFifoMask) == 0) return;
    uint8_t line_status = In(port, kLineStatus);
    // Reading line status clears its error bits on the chip, so they are gathered here or lost.
    port.GatherLineStatus(line_status);
    if (!(line_status & kLsrDataReady)) return;
  }
}

// An interrupt from IRQ 8 to 15 passed through both controllers, so both need the end of
// interrupt, the second one first. For lower IRQs the master alone gets it.
void UartLayer::AcknowledgeInterrupt(const ComPort& port) {
  if (port.HasOption(option::kSecondController)) {
    machine().Out(kSlaveCommand, kEndOfInterrupt);
  }
  machine().Out(kMasterCommand, kEndOfInterrupt);
}

}  // namespace comm
