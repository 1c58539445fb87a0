#include "pc/serial_channel.h"

#include <algorithm>

namespace pc {
namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr size_t kChunk = 512;  // bytes moved per line call

}  // namespace

SerialChannel::SerialChannel(size_t rx_size, size_t tx_size, LineSource line_source)
    : line_source_(std::move(line_source)), rx_(rx_size), rx_errors_(rx_size), tx_(tx_size) {}

SerialChannel::~SerialChannel() {
  if (line_) PumpOut();
}

void SerialChannel::AttachNow() {
  line_asked_ = true;
  line_ = line_source_ ? line_source_() : nullptr;
  if (!line_) return;
  line_->Configure(settings_);
  ApplyControlLines();
}

void SerialChannel::Configure(const platform::LineSettings& settings) {
  settings_ = settings;
  if (line_) line_->Configure(settings_);
}

void SerialChannel::SetDtr(bool on) {
  dtr_ = on;
  ApplyControlLines();
}

void SerialChannel::SetRts(bool on) {
  rts_ = on;
  ApplyControlLines();
}

void SerialChannel::SetFlow(const Flow& flow) {
  flow_ = flow;
  if (!flow_.xon_out) xoff_received_ = false;
  UpdateInputHold();
}

void SerialChannel::SendBreak() {
  if (line_) line_->SendBreak();
}

uint8_t SerialChannel::ModemStatus() {
  modem_status_ = line_ ? line_->ModemStatus() & 0xF0 : 0;
  return modem_status_;
}

void SerialChannel::ApplyControlLines() {
  if (!line_) return;
  bool hold = input_held_;
  bool dtr = dtr_ && !(hold && flow_.dtr_in);
  bool rts = rts_ && !(hold && flow_.rts_in);
  if (applied_ && dtr == applied_dtr_ && rts == applied_rts_) return;
  applied_ = true;
  applied_dtr_ = dtr;
  applied_rts_ = rts;
  line_->SetModemControl(dtr, rts);
}

void SerialChannel::UpdateInputHold() {
  bool hold = input_held_;
  if (!flow_.rts_in && !flow_.dtr_in) {
    hold = false;
  } else if (rx_count_ >= HighMark()) {
    hold = true;
  } else if (rx_count_ < LowMark()) {
    hold = false;
  }
  if (hold != input_held_) {
    input_held_ = hold;
    ApplyControlLines();
  }
}

bool SerialChannel::SendingAllowed() {
  if (flow_.xon_out && xoff_received_) return false;
  if (!flow_.cts_out && !flow_.dsr_out) return true;
  uint8_t status = ModemStatus();
  if (flow_.cts_out && !(status & platform::modem::kCts)) return false;
  if (flow_.dsr_out && !(status & platform::modem::kDsr)) return false;
  return true;
}

bool SerialChannel::Pump() {
  if (!line_) return false;
  bool moved = PumpIn();
  if (PumpOut()) moved = true;
  ModemStatus();
  return moved;
}

bool SerialChannel::PumpOut() {
  bool moved = false;
  while (tx_count_ > 0 && SendingAllowed()) {
    size_t run = std::min(tx_count_, tx_.size() - tx_head_);
    size_t taken = line_->Write(&tx_[tx_head_], run);
    if (taken == 0) break;
    tx_head_ = (tx_head_ + taken) % tx_.size();
    tx_count_ -= taken;
    moved = true;
    if (taken < run) break;
  }
  return moved;
}

bool SerialChannel::PumpIn() {
  bool moved = false;
  uint8_t buf[kChunk];
  while (rx_count_ < rx_.size()) {
    pending_errors_ |= line_->TakeLineErrors();
    size_t n = line_->Read(buf, std::min(kChunk, rx_.size() - rx_count_));
    if (n == 0) break;
    moved = true;
    for (size_t i = 0; i < n; ++i) {
      uint8_t byte = buf[i];
      if (flow_.xon_out && (byte == kXon || byte == kXoff)) {
        xoff_received_ = byte == kXoff;
        continue;
      }
      StoreReceived(byte, i == 0 ? pending_errors_ : 0);
    }
    pending_errors_ = 0;
  }
  if (rx_count_ >= rx_.size() && line_->LosesUnreadInput()) {
    size_t lost = line_->Read(buf, kChunk);
    if (lost > 0) {
      overrun_ = true;
      moved = true;
    }
  }
  UpdateInputHold();
  return moved;
}

void SerialChannel::StoreReceived(uint8_t byte, uint8_t errors) {
  if (errors & platform::line_error::kOverrun) overrun_ = true;
  if (rx_count_ >= rx_.size()) {
    overrun_ = true;
    return;
  }
  size_t slot = (rx_head_ + rx_count_) % rx_.size();
  rx_[slot] = byte;
  rx_errors_[slot] = errors;
  ++rx_count_;
}

bool SerialChannel::SendAndHandOver(uint8_t byte) {
  Attach();
  if (tx_count_ >= tx_.size() && line_) PumpOut();  // what waits may go to the line now
  if (tx_count_ >= tx_.size()) return false;
  Store(tx_, tx_head_, tx_count_, byte);
  if (!line_) {
    PurgeOutput();  // nothing wired: the byte goes nowhere at once
  } else if (!line_batches_ && !line_->OutputPending()) {
    PumpOut();
    // A line that still holds the byte keeps what it takes for the next safe point. Handing it
    // bytes one by one would only split that batch (the line writes what it holds before the
    // machine pumps): from now on bytes wait here, and Pump or a full buffer hands the line the
    // whole run in one call.
    line_batches_ = line_->OutputPending();
  }
  // Otherwise the line holds a batch that leaves at the next safe point, where Pump hands it
  // what waits here first: the byte waits in order, and a run goes to the line in one call.
  return true;
}

bool SerialChannel::Receive(uint8_t* byte, uint8_t* errors) {
  if (rx_count_ == 0) return false;
  *byte = rx_[rx_head_];
  *errors = rx_errors_[rx_head_];
  rx_head_ = (rx_head_ + 1) % rx_.size();
  --rx_count_;
  UpdateInputHold();
  return true;
}

bool SerialChannel::Peek(uint8_t* byte) const {
  if (rx_count_ == 0) return false;
  *byte = rx_[rx_head_];
  return true;
}

void SerialChannel::PurgeInput() {
  rx_head_ = rx_count_ = 0;
  UpdateInputHold();
}

void SerialChannel::PurgeOutput() { tx_head_ = tx_count_ = 0; }

}  // namespace pc
