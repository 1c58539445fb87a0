/*
 * Turns register accesses into traffic on a platform::Line and into an interrupt request. Written
 * bytes queue in tx_ until Transmit gets the line to take them; Poll brings line bytes through
 * ReceiveFromLine and Receive into a ring that ReadReceiver empties. The receive count,
 * line_errors_, rx_timeout_, thre_pending_ and the change bits of msr_ are the causes InterruptId
 * ranks and UpdateRequest folds into request_. Transmit, Receive and the two clear helpers change
 * causes without refreshing request_, so their callers have to do it.
 */
#include "pc/uart_chip.h"

#include <algorithm>
#include <cstring>

#include "platform/letter_case.h"

namespace pc {
namespace {

struct UartTypeEntry {
  UartType type;
  std::string_view name;
};
constexpr UartTypeEntry kUartTypes[] = {
    {UartType::k8250B, "8250B"},
    {UartType::k16450, "16450"},
    {UartType::k16550, "16550"},
    {UartType::k16550A, "16550A"},
};

// Line control bits.
constexpr uint8_t kLcrStopBits = 0x04;
constexpr uint8_t kLcrParityOn = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcrDlab = 0x80;

// Modem control bits.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrWritable = 0x1F;

// Line status bits.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrErrors = 0x1E;  // overrun, parity, framing, break
// Errors that belong to one byte and travel with it through rx_errors_. Overrun is left out: it
// has no byte of its own and goes straight into line_errors_.
constexpr uint8_t kLsrCharErrors =
    platform::line_error::kParity | platform::line_error::kFraming | platform::line_error::kBreak;
constexpr uint8_t kLsrThre = 0x20;
constexpr uint8_t kLsrTemt = 0x40;
constexpr uint8_t kLsrFifoError = 0x80;

// Interrupt enable bits.
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerTransmitter = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;

// FIFO control bits.
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearReceive = 0x02;
constexpr uint8_t kFcrClearTransmit = 0x04;
constexpr uint8_t kFcrTrigger = 0xC0;

// Modem status change bits.
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrChanges = 0x0F;

constexpr uint32_t kClockRate = 115200;  // divisor 1
constexpr int kReceiveTriggers[4] = {1, 4, 8, 14};
constexpr size_t kDropChunk = 64;

}  // namespace

std::optional<UartType> ParseUartType(std::string_view name) {
  for (const UartTypeEntry& entry : kUartTypes) {
    // Equal lengths are checked first, which keeps entry.name[i] in range below. Just the caller's
    // letters are raised, so the table has to be in capitals.
    if (entry.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      if (platform::Upper(name[i]) != entry.name[i]) same = false;
    }
    if (same) return entry.type;
  }
  return std::nullopt;
}

std::string_view UartTypeName(UartType type) {
  for (const UartTypeEntry& entry : kUartTypes) {
    if (entry.type == type) return entry.name;
  }
  return "?";
}

// Starts as a BBS leaves a port when it runs a door: 8N1, DTR, RTS and OUT2 up, no interrupts
// enabled, FIFOs off.
UartChip::UartChip(UartType type, LineSource line_source)
    : type_(type), line_source_(std::move(line_source)) {
  lcr_ = 0x03;
  mcr_ = kMcrDtr | kMcrRts | kMcrOut2;
}

// fcr_ holds the two trigger bits alone, so the shift gives an index of 0 to 3: a control byte of
// 0x81 is kept as 0x80, index 2, level 8.
int UartChip::TriggerLevel() const { return kReceiveTriggers[fcr_ >> 6]; }

uint8_t UartChip::Read(int reg) {
  switch (reg & 7) {
    case uart_reg::kData:
      if (lcr_ & kLcrDlab) return divisor_ & 0xFF;
      return ReadReceiver();
    case uart_reg::kInterruptEnable:
      if (lcr_ & kLcrDlab) return divisor_ >> 8;
      return ier_;
    case uart_reg::kInterruptId: {
      uint8_t id = InterruptId();
      if (id == kIdTransmitter) {
        // Taken off by the read; only the lower modem status cause may still request.
        thre_pending_ = false;
        // InterruptId named the transmitter, so no higher cause is pending, and the old request_
        // already carries the OUT2 and loopback condition. Testing the modem status cause is
        // therefore enough in place of a full UpdateRequest.
        request_ = request_ && (ier_ & kIerModemStatus) && (msr_ & kMsrChanges);
      }
      if (fifo_on_) id |= type_ == UartType::k16550A ? 0xC0 : 0x80;
      return id;
    }
    case uart_reg::kLineControl:
      return lcr_;
    case uart_reg::kModemControl:
      return mcr_;
    case uart_reg::kLineStatus:
      return ReadLineStatus();
    case uart_reg::kModemStatus:
      return ReadModemStatus();
    default:  // scratch
      return HasScratch() ? scratch_ : 0xFF;
  }
}

void UartChip::Write(int reg, uint8_t value) {
  switch (reg & 7) {
    case uart_reg::kData:
      if (lcr_ & kLcrDlab) {
        divisor_ = (divisor_ & 0xFF00) | value;
        // Once the line is attached this returns at once, and a new divisor reaches the line when
        // WriteLineControl closes the latch. The line is then not reprogrammed between the two
        // halves.
        AttachLine();
      } else {
        WriteTransmitter(value);
      }
      break;
    case uart_reg::kInterruptEnable:
      if (lcr_ & kLcrDlab) {
        divisor_ = (divisor_ & 0x00FF) | (value << 8);
        AttachLine();
      } else {
        WriteInterruptEnable(value);
      }
      break;
    case uart_reg::kInterruptId:
      WriteFifoControl(value);
      break;
    case uart_reg::kLineControl:
      WriteLineControl(value);
      break;
    case uart_reg::kModemControl:
      WriteModemControl(value);
      // OUT2 or loopback may have moved with no cause changing, and the request depends on both
      // bits.
      UpdateRequest();
      break;
    case uart_reg::kLineStatus:
    case uart_reg::kModemStatus:
      break;  // read-only
    default:
      scratch_ = value;
      break;
  }
}

void UartChip::WriteString(int reg, const uint8_t* data, size_t count) {
  // Here each write has its own effect, such as replacing a divisor byte or looping back into the
  // receiver, so the bytes can't be copied in as a block.
  if ((reg & 7) != uart_reg::kData || (lcr_ & kLcrDlab) || Loopback()) {
    for (size_t i = 0; i < count; ++i) Write(reg, data[i]);
    return;
  }
  AttachLine();
  const bool thre_before = thre_pending_;
  while (count > 0) {
    size_t room = static_cast<size_t>(TransmitCapacity() - tx_count_);
    // A working FIFO drops this byte and a holding register is overwritten by it. WriteTransmitter
    // also offers the waiting bytes to the line again, so the next round may find room.
    if (room == 0) {  // full: what a single write does to a full transmitter
      WriteTransmitter(*data++);
      --count;
      continue;
    }
    // The line takes from the front of the FIFO as it would between single writes.
    size_t n = std::min(room, count);
    std::memcpy(tx_ + tx_count_, data, n);
    tx_count_ += static_cast<int>(n);
    data += n;
    count -= n;
    thre_pending_ = false;
    Transmit();
    if (tx_count_ == 0) thre_pending_ = true;
  }
  if (thre_pending_ != thre_before) UpdateRequest();
}

// Tests the causes from highest to lowest priority and returns the first enabled one. It changes
// nothing, so UpdateRequest can call it without using up a cause; the transmitter cause is taken
// off in Read instead.
uint8_t UartChip::InterruptId() const {
  if ((ier_ & kIerLineStatus) && (line_errors_ & kLsrErrors)) return kIdLineStatus;
  if ((ier_ & kIerReceived) && rx_count_ > 0) {
    // Without a working FIFO a single byte is enough. With one, bytes below the trigger level stay
    // silent until ReceiveFromLine sets the timeout: at level 8, seven bytes raise nothing on
    // arrival.
    if (!FifoWorks() || rx_count_ >= TriggerLevel()) return kIdReceived;
    if (rx_timeout_) return kIdTimeout;
  }
  if ((ier_ & kIerTransmitter) && thre_pending_) return kIdTransmitter;
  if ((ier_ & kIerModemStatus) && (msr_ & kMsrChanges)) return kIdModemStatus;
  return kIdNone;
}

uint8_t UartChip::ReadReceiver() {
  if (rx_count_ == 0) return rx_data_[rx_head_];  // the last byte, as the register still holds
  uint8_t byte = rx_data_[rx_head_];
  rx_timeout_ = false;
  // The head moves on only while bytes remain. After the last one it stays put, which lets a read
  // of the empty receiver return that byte again, and Receive fills the same slot next.
  if (--rx_count_ > 0) {
    rx_head_ = (rx_head_ + 1) % kFifoSize;
    line_errors_ |= rx_errors_[rx_head_];  // the next byte's errors show when it is on top
  }
  UpdateRequest();
  return byte;
}

uint8_t UartChip::ReadLineStatus() {
  const bool thre_before = thre_pending_;
  // Offering waiting bytes to the line here lets a program that just polls the status see the
  // transmitter empty without waiting for Poll.
  if (tx_count_ > 0) Transmit();  // a driver polls the status mostly with nothing to send
  uint8_t status = line_errors_;
  // Reading takes the errors off, and with them the line status cause, so the request is worked
  // out again below if there were any.
  line_errors_ = 0;
  if (status != 0 || thre_pending_ != thre_before) UpdateRequest();
  if (rx_count_ > 0) status |= kLsrDataReady;
  // The shift register is the line: empty once the line has passed everything on.
  if (tx_count_ == 0) status |= kLsrThre;
  if (tx_count_ == 0 && !(line_ && line_->OutputPending())) status |= kLsrTemt;
  if (FifoWorks()) {
    // Looks at every byte held, the top one included, so this bit can be set while the error bits
    // for the top byte are still clear.
    for (int i = 0; i < rx_count_; ++i) {
      if (rx_errors_[(rx_head_ + i) % kFifoSize]) status |= kLsrFifoError;
    }
  }
  return status;
}

uint8_t UartChip::ReadModemStatus() {
  // Samples the inputs now, so that a change since the last Poll shows in this read. The change
  // bits are cleared after the copy is made, and so are reported once.
  UpdateModemStatus();
  uint8_t status = msr_;
  if (msr_ & kMsrChanges) {
    msr_ &= ~kMsrChanges;
    UpdateRequest();
  }
  return status;
}

void UartChip::WriteInterruptEnable(uint8_t value) {
  const uint8_t ier_before = ier_;
  const bool thre_before = thre_pending_;
  ier_ = value & 0x0F;
  // Enabling the transmitter interrupt while the holding register is empty raises it at once.
  if ((ier_ & kIerTransmitter) && tx_count_ == 0) thre_pending_ = true;
  if (ier_ != ier_before || thre_pending_ != thre_before) UpdateRequest();
}

void UartChip::WriteTransmitter(uint8_t value) {
  const bool thre_before = thre_pending_;
  thre_pending_ = false;
  if (Loopback()) {
    Receive(value, 0);
    thre_pending_ = true;  // the byte went straight through: the register is empty again
    // Unconditional, unlike the end of this method: the receiver has changed too, even if
    // thre_pending_ is back where it was.
    UpdateRequest();
    return;
  }
  if (tx_count_ < TransmitCapacity()) {
    tx_[tx_count_++] = value;
  } else if (!FifoWorks()) {
    tx_[tx_count_ - 1] = value;  // a full holding register is overwritten
  }
  // Has to come before Transmit, which holds bytes back until the line has been asked for;
  // otherwise the first byte written would stay in the holding register.
  AttachLine();
  Transmit();
  if (tx_count_ == 0) thre_pending_ = true;  // taken at once: empty again
  if (thre_pending_ != thre_before) UpdateRequest();
}

void UartChip::WriteFifoControl(uint8_t value) {
  if (!HasFifoControl()) return;
  bool enable = (value & kFcrEnable) != 0;
  // Both sides are emptied before the mode flips because the capacity changes between 16 and 1.
  // Sixteen bytes left over in a one-byte register would break the count checks.
  if (enable != fifo_on_) {
    ClearReceiver();
    ClearTransmitter();
    fifo_on_ = enable;
  }
  if (enable) {
    if (value & kFcrClearReceive) ClearReceiver();
    if (value & kFcrClearTransmit) ClearTransmitter();
    // The trigger bits are kept only if the enable bit is set in the same write: 0xC1 stores 0xC0,
    // level 14, while 0xC0 leaves the old level.
    fcr_ = value & kFcrTrigger;
  }
  UpdateRequest();
}

// An emptied holding register or FIFO is empty like any other: the transmitter interrupt is
// raised again, so a driver waiting for it goes on.
void UartChip::ClearTransmitter() {
  bool had_bytes = tx_count_ > 0;
  tx_count_ = 0;
  if (had_bytes || (ier_ & kIerTransmitter)) thre_pending_ = true;
}

void UartChip::WriteLineControl(uint8_t value) {
  bool break_now = (value & kLcrBreak) != 0;
  lcr_ = value;
  // A break is sent when the bit goes from 0 to 1. Writing 0x43 twice sends one, and the bit has
  // to drop before another can follow.
  if (break_now && !break_on_ && line_ && !Loopback()) line_->SendBreak();
  break_on_ = break_now;
  // With the latch open the divisor may be half written, so the settings wait for the write that
  // closes it.
  if (!(value & kLcrDlab)) ApplyLineSettings();
}

void UartChip::WriteModemControl(uint8_t value) {
  // Stored before the calls below, since they read DTR, RTS and the loopback bit from mcr_.
  mcr_ = value & kMcrWritable;
  AttachLine();
  ApplyModemControl();
  UpdateModemStatus();
}

platform::Line* UartChip::AttachLine() {
  if (line_asked_) return line_;
  // Set before the result is known, so the source is asked once and a nullptr answer is remembered
  // as nothing wired.
  line_asked_ = true;
  line_ = line_source_ ? line_source_() : nullptr;
  if (line_) {
    ApplyLineSettings();
    ApplyModemControl();
    UpdateModemStatus();
  }
  return line_;
}

void UartChip::ApplyLineSettings() {
  if (!line_) return;
  platform::LineSettings settings;
  // Divisor 0 counts as 1, which avoids a division by zero. Divisor 384 with line control 0x1A
  // gives 300 baud, 7 data bits, even parity and 1 stop bit.
  settings.baud = kClockRate / (divisor_ ? divisor_ : 1);
  settings.data_bits = (lcr_ & 0x03) + 5;
  settings.stop_bits = (lcr_ & kLcrStopBits) ? 2 : 1;
  if (!(lcr_ & kLcrParityOn)) {
    settings.parity = 'N';
  } else if (lcr_ & kLcrStickParity) {
    settings.parity = (lcr_ & kLcrEvenParity) ? 'S' : 'M';
  } else {
    settings.parity = (lcr_ & kLcrEvenParity) ? 'E' : 'O';
  }
  // The flag is needed besides the comparison: a first setting that happens to equal the default
  // applied_settings_ must still reach the line.
  if (settings_applied_ && settings.baud == applied_settings_.baud &&
      settings.data_bits == applied_settings_.data_bits &&
      settings.parity == applied_settings_.parity &&
      settings.stop_bits == applied_settings_.stop_bits) {
    return;
  }
  applied_settings_ = settings;
  settings_applied_ = true;
  line_->Configure(settings);
}

void UartChip::ApplyModemControl() {
  if (!line_) return;
  // Loopback holds the control outputs inactive.
  bool dtr = !Loopback() && (mcr_ & kMcrDtr);
  bool rts = !Loopback() && (mcr_ & kMcrRts);
  if (applied_modem_control_ && dtr == applied_dtr_ && rts == applied_rts_) return;
  applied_modem_control_ = true;
  applied_dtr_ = dtr;
  applied_rts_ = rts;
  line_->SetModemControl(dtr, rts);
}

bool UartChip::UpdateModemStatus() {
  uint8_t inputs = 0;
  if (Loopback()) {
    if (mcr_ & kMcrRts) inputs |= platform::modem::kCts;
    if (mcr_ & kMcrDtr) inputs |= platform::modem::kDsr;
    if (mcr_ & kMcrOut1) inputs |= platform::modem::kRi;
    if (mcr_ & kMcrOut2) inputs |= platform::modem::kDcd;
  } else if (line_) {
    inputs = line_->ModemStatus() & 0xF0;
  }
  uint8_t before = msr_;
  SetModemInputs(inputs);
  return msr_ != before;
}

// Merges new inputs into msr_ and adds change bits to those not yet read. If CTS drops and returns
// between two reads, its change bit stays set though the level looks the same. RI marks just its
// falling edge.
void UartChip::SetModemInputs(uint8_t inputs) {
  const uint8_t before = msr_;
  uint8_t old = msr_ & 0xF0;
  uint8_t changed = old ^ inputs;
  uint8_t deltas = 0;
  if (changed & platform::modem::kCts) deltas |= kMsrDeltaCts;
  if (changed & platform::modem::kDsr) deltas |= kMsrDeltaDsr;
  if ((old & platform::modem::kRi) && !(inputs & platform::modem::kRi)) deltas |= kMsrTrailingRi;
  if (changed & platform::modem::kDcd) deltas |= kMsrDeltaDcd;
  msr_ = inputs | (msr_ & kMsrChanges) | deltas;
  if (msr_ != before) UpdateRequest();
}

bool UartChip::Transmit() {
  // Until the line has been asked for, bytes wait in tx_; once it has been asked for and found
  // missing, they are all counted as taken.
  if (tx_count_ == 0 || Loopback() || !line_asked_) return false;
  size_t taken = line_ ? line_->Write(tx_, tx_count_) : tx_count_;  // unwired: bytes vanish
  if (taken == 0) return false;
  tx_count_ -= static_cast<int>(taken);
  // The two ranges may overlap, hence memmove: with 15 bytes waiting and 5 taken, the last 10 move
  // to the front.
  if (tx_count_ > 0) std::memmove(tx_, tx_ + taken, tx_count_);
  if (tx_count_ == 0) thre_pending_ = true;
  return true;
}

void UartChip::Receive(uint8_t byte, uint8_t errors) {
  line_errors_ |= errors & platform::line_error::kOverrun;
  errors &= kLsrCharErrors;
  // On overrun a working FIFO keeps its 16 bytes and drops the new one, whereas the holding
  // register loses its old byte to the new one.
  if (rx_count_ >= ReceiveCapacity()) {
    line_errors_ |= platform::line_error::kOverrun;
    if (!FifoWorks()) {  // the holding register takes the new byte
      rx_data_[rx_head_] = byte;
      rx_errors_[rx_head_] = errors;
      line_errors_ |= errors;
    }
    return;
  }
  // Wraps around the ring: head 14 with 3 bytes held puts the next byte in slot 1.
  int slot = (rx_head_ + rx_count_) % kFifoSize;
  rx_data_[slot] = byte;
  rx_errors_[slot] = errors;
  if (rx_count_ == 0) line_errors_ |= errors;
  ++rx_count_;
}

void UartChip::ClearReceiver() {
  rx_head_ = 0;
  rx_count_ = 0;
  rx_timeout_ = false;
}

bool UartChip::ReceiveFromLine() {
  if (!line_ || Loopback()) return false;
  int room = ReceiveCapacity() - rx_count_;
  uint8_t buf[kFifoSize > kDropChunk ? kFifoSize : kDropChunk];
  if (room <= 0) {
    // A line that holds unread input keeps it until there is room. One that loses it is read here
    // and the bytes thrown away, up to 64 a call, which shows as an overrun.
    if (!line_->LosesUnreadInput()) return false;
    size_t lost = line_->Read(buf, kDropChunk);
    if (lost == 0) return false;
    line_->TakeLineErrors();
    line_errors_ |= platform::line_error::kOverrun;
    return true;
  }
  // Gathered with OR because errors can be reported before their byte can be read; they wait here
  // for the next byte that arrives.
  pending_errors_ |= line_->TakeLineErrors();
  size_t n = line_->Read(buf, room);
  if (n == 0) {
    // A quiet line with bytes below the trigger level: the FIFO timeout.
    if (FifoWorks() && rx_count_ > 0 && !rx_timeout_) {
      rx_timeout_ = true;
      return true;
    }
    return false;
  }
  // The errors go to the first byte of the run, and the rest are stored without any.
  Receive(buf[0], pending_errors_);
  pending_errors_ = 0;
  for (size_t i = 1; i < n; ++i) Receive(buf[i], 0);
  return true;
}

bool UartChip::Poll() {
  if (!line_) return false;
  // All three steps run whatever the earlier ones return, and one UpdateRequest at the end covers
  // the causes they moved.
  bool moved = Transmit();
  if (UpdateModemStatus()) moved = true;
  if (ReceiveFromLine()) moved = true;
  if (moved) UpdateRequest();
  return moved;
}

}  // namespace pc
