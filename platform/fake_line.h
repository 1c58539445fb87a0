#ifndef PLATFORM_FAKE_LINE_H_
#define PLATFORM_FAKE_LINE_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/line.h"

namespace platform {

class VirtualClock;

// A line for tests, with the far end in the test's hands: bytes the far end sends, what the
// near end wrote, the far end's CTS, DSR, RI and DCD, and what the near end made of its DTR,
// RTS and settings. Bytes travel at the programmed rate on the virtual clock, one character
// time (start, data, parity and stop bits) each way, so a test advances the clock to see them
// arrive and leave; an unpaced line moves them at once. Until the near end programs a speed the
// line is unpaced. "clock" must outlive the line.
class FakeLine : public Line {
 public:
  explicit FakeLine(VirtualClock& clock);
  ~FakeLine() override;
  FakeLine(const FakeLine&) = delete;
  FakeLine& operator=(const FakeLine&) = delete;

  // The far end. Delivered bytes arrive one after another from the time the far end's
  // transmitter is free.
  void Deliver(std::string_view bytes);
  // The next byte delivered arrives with receive errors (line_error:: bits: parity, framing).
  void InjectError(uint8_t errors) { injected_errors_ |= errors; }
  // One byte that arrives with receive errors.
  void DeliverWithErrors(uint8_t byte, uint8_t errors);
  // A break: the 00h byte a receiver makes of it, marked as a break.
  void DeliverBreak() { DeliverWithErrors(0x00, line_error::kBreak); }
  // Bytes delivered that the near end has not read yet (arrived or still on the way).
  size_t undelivered() const { return incoming_.size(); }

  // What the near end wrote and the line took (sent, or being sent).
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();

  void SetCts(bool on) { SetStatusBit(modem::kCts, on); }
  void SetDsr(bool on) { SetStatusBit(modem::kDsr, on); }
  void SetRi(bool on) { SetStatusBit(modem::kRi, on); }
  void SetDcd(bool on) { SetStatusBit(modem::kDcd, on); }

  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  const LineSettings& settings() const { return settings_; }
  int configure_calls() const { return configure_calls_; }
  int breaks_sent() const { return breaks_sent_; }

  // Unpaced: delivered bytes arrive at once and every write is taken whole.
  void SetUnpaced(bool unpaced) { unpaced_ = unpaced; }
  // While pushing back the line takes nothing, as a socket whose far end stopped reading.
  void SetPushBack(bool on) { pushing_back_ = on; }
  // Nanoseconds one character takes at the programmed rate and format (0 when unpaced).
  int64_t CharacterNs() const;

  // Line
  void Configure(const LineSettings& settings) override;
  void SetModemControl(bool dtr, bool rts) override;
  uint8_t ModemStatus() override { return status_; }
  size_t Read(uint8_t* buf, size_t max) override;
  size_t Write(const uint8_t* buf, size_t len) override;
  void SendBreak() override { ++breaks_sent_; }
  uint8_t TakeLineErrors() override;
  // Paced like a wire: a receiver that does not take arrived bytes in time loses them.
  bool LosesUnreadInput() const override { return !unpaced_ && CharacterNs() > 0; }
  std::string Describe() const override { return "test"; }

 private:
  struct Incoming {
    uint8_t byte;
    uint8_t errors;      // line_error:: bits not yet taken
    int64_t arrival_ns;  // when its stop bit is in
  };

  int64_t NowNs() const;
  bool Arrived(const Incoming& in) const { return in.arrival_ns <= NowNs(); }
  void Queue(uint8_t byte, uint8_t errors);
  // The next MonotonicMs at which something happens on the wire, or INT64_MAX.
  int64_t NextWakeMs() const;
  void SetStatusBit(uint8_t bit, bool on);

  VirtualClock& clock_;
  int wake_id_ = 0;
  bool unpaced_ = false;
  bool pushing_back_ = false;
  LineSettings settings_;
  int configure_calls_ = 0;
  uint8_t status_ = modem::kCts | modem::kDsr | modem::kDcd;
  bool dtr_ = false;
  bool rts_ = false;
  int breaks_sent_ = 0;

  std::deque<Incoming> incoming_;
  uint8_t injected_errors_ = 0;  // for the next byte delivered
  int64_t rx_free_ns_ = 0;       // when the far end's transmitter has sent its last byte
  std::string sent_;
  int64_t tx_free_ns_ = 0;  // when the near end's last byte has left
};

}  // namespace platform

#endif  // PLATFORM_FAKE_LINE_H_
