/*
 * Simulates a serial line by giving each byte a time on the virtual clock. Delivered bytes queue
 * with their arrival time, and Read hands over those whose time has come; Write takes bytes while
 * the sender is about to be free and moves that time on. NextWakeMs tells the clock when the next
 * such moment is due, so an idle wait can stop there.
 */
#include "platform/fake_line.h"

#include <algorithm>
#include <climits>

#include "platform/clock.h"

namespace platform {

namespace {
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
}  // namespace

FakeLine::FakeLine(VirtualClock& clock) : clock_(clock) {
  wake_id_ = clock_.AddWakeSource([this] { return NextWakeMs(); });
}

// The wake callback captures this, so it has to leave the clock before the line is gone.
FakeLine::~FakeLine() { clock_.RemoveWakeSource(wake_id_); }

int64_t FakeLine::NowNs() const { return clock_.MonotonicMs() * kNsPerMs; }

int64_t FakeLine::CharacterNs() const {
  if (unpaced_ || settings_.baud == 0) return 0;
  // At 2400 baud, 8N1 is 1 + 8 + 0 + 1 = 10 bits, which gives 4166666 ns, rounded down.
  int bits = 1 + settings_.data_bits + (settings_.parity == 'N' ? 0 : 1) + settings_.stop_bits;
  return bits * kNsPerSecond / settings_.baud;
}

void FakeLine::Queue(uint8_t byte, uint8_t errors) {
  int64_t now = NowNs();
  int64_t arrival = now;
  if (int64_t character = CharacterNs(); character > 0) {
    // A byte starts when the one before it is in, or now if the line has been idle since.
    arrival = std::max(rx_free_ns_, now) + character;
    rx_free_ns_ = arrival;
  }
  incoming_.push_back({byte, errors, arrival});
}

void FakeLine::Deliver(std::string_view bytes) {
  for (char c : bytes) {
    Queue(static_cast<uint8_t>(c), injected_errors_);
    injected_errors_ = 0;
  }
}

void FakeLine::DeliverWithErrors(uint8_t byte, uint8_t errors) {
  InjectError(errors);
  Deliver(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

std::string FakeLine::TakeSent() {
  std::string out;
  out.swap(sent_);
  return out;
}

void FakeLine::SetStatusBit(uint8_t bit, bool on) {
  status_ = on ? (status_ | bit) : (status_ & ~bit);
}

void FakeLine::Configure(const LineSettings& settings) {
  settings_ = settings;
  ++configure_calls_;
}

void FakeLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
}

size_t FakeLine::Read(uint8_t* buf, size_t max) {
  size_t n = 0;
  // A byte with errors is always the first of a read, so TakeLineErrors before it names it.
  while (n < max && !incoming_.empty() && Arrived(incoming_.front()) &&
         (n == 0 || incoming_.front().errors == 0)) {
    buf[n++] = incoming_.front().byte;
    incoming_.pop_front();
  }
  return n;
}

uint8_t FakeLine::TakeLineErrors() {
  if (incoming_.empty() || !Arrived(incoming_.front())) return 0;
  uint8_t errors = incoming_.front().errors;
  incoming_.front().errors = 0;
  return errors;
}

// The near end's transmitter takes a byte when it can begin sending it within the current
// millisecond, so the virtual clock's whole milliseconds still give the exact average rate.
size_t FakeLine::Write(const uint8_t* buf, size_t len) {
  if (pushing_back_) return 0;
  int64_t character = CharacterNs();
  if (character == 0) {
    sent_.append(reinterpret_cast<const char*>(buf), len);
    return len;
  }
  int64_t now = NowNs();
  size_t n = 0;
  // At 2400 baud one byte puts tx_free_ns_ 4.17 ms ahead, outside the 1 ms window, so an idle line
  // takes a single byte per call.
  while (n < len && tx_free_ns_ < now + kNsPerMs) {
    tx_free_ns_ = std::max(tx_free_ns_, now) + character;
    sent_.push_back(static_cast<char>(buf[n++]));
  }
  return n;
}

int64_t FakeLine::NextWakeMs() const {
  int64_t now_ms = clock_.MonotonicMs();
  int64_t next = INT64_MAX;
  for (const Incoming& in : incoming_) {
    if (!Arrived(in)) {
      // Rounds up: a byte due at 4.17 ms has not arrived at 4 but has at 5.
      next = (in.arrival_ns + kNsPerMs - 1) / kNsPerMs;
      break;
    }
  }
  // Rounds down, since Write accepts a byte throughout the millisecond in which the sender comes
  // free: 37.5 ms wakes at 37.
  if (int64_t tx_ms = tx_free_ns_ / kNsPerMs; tx_ms > now_ms) next = std::min(next, tx_ms);
  return next;
}

}  // namespace platform
