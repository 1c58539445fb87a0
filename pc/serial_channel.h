#ifndef PC_SERIAL_CHANNEL_H_
#define PC_SERIAL_CHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/line.h"

namespace pc {

// One port of an emulated serial driver (the FOSSIL and DigiBoard drivers behind interrupt
// 14h): the driver's own receive and transmit buffers over a line, with the driver's flow
// control. Buffers are allocated once; Pump moves bytes between them and the line as far as
// the line and the flow control allow.
class SerialChannel {
 public:
  using LineSource = std::function<platform::Line*()>;

  // Flow control the driver applies on the line.
  struct Flow {
    bool cts_out = false;  // send only while CTS is up
    bool dsr_out = false;  // send only while DSR is up
    bool xon_out = false;  // XOFF received stops sending until XON (both are taken out)
    bool rts_in = false;   // drop RTS while the receive buffer is above the high mark
    bool dtr_in = false;   // drop DTR likewise
    size_t high = 0;       // 0: three quarters of the receive buffer
    size_t low = 0;        // 0: a quarter
  };

  SerialChannel(size_t rx_size, size_t tx_size, LineSource line_source);
  // What still waits to be sent goes to the line, which must outlive the channel.
  ~SerialChannel();
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  // Opens the line (once) and applies the settings and control lines kept so far.
  void Attach() {
    if (!line_asked_) AttachNow();
  }
  bool attached() const { return line_ != nullptr; }

  void Configure(const platform::LineSettings& settings);
  const platform::LineSettings& settings() const { return settings_; }
  void SetDtr(bool on);
  void SetRts(bool on);
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  void SetFlow(const Flow& flow);
  const Flow& flow() const { return flow_; }
  void SendBreak();

  // The line's CTS, DSR, RI and DCD (modem:: bits); 0 without a line.
  uint8_t ModemStatus();
  // The same as last read from the line (by ModemStatus or a pump): what the answer to a send
  // carries, so that sending a byte does not look at the line.
  uint8_t last_modem_status() const { return modem_status_; }

  // Moves bytes between the buffers and the line. True when anything moved.
  bool Pump();
  // Only takes in what has arrived.
  bool PumpInput() { return line_ && PumpIn(); }

  // Queues a byte for sending; false when the transmit buffer is full. The byte goes to the
  // line at once unless the line still holds output of its own (a batch it writes at the next
  // safe point); then it waits here for Pump, or for a full buffer, and goes with the rest. Once
  // a line has shown that it batches (it still held a byte just handed over), every byte waits
  // here so: the line gets whole runs, and the host one write per safe point.
  bool Send(uint8_t byte) {
    // The usual case, a byte for a line that batches, costs a store.
    if (!line_batches_ || tx_count_ >= tx_.size()) return SendAndHandOver(byte);
    Store(tx_, tx_head_, tx_count_, byte);
    return true;
  }
  // Takes the next received byte and the line errors that came with it; false when none.
  bool Receive(uint8_t* byte, uint8_t* errors);
  // The next received byte without taking it.
  bool Peek(uint8_t* byte) const;
  void PurgeInput();
  void PurgeOutput();
  // Receive buffer overrun since last asked (bytes lost because the buffer was full).
  bool TakeOverrun() {
    bool was = overrun_;
    overrun_ = false;
    return was;
  }

  size_t rx_size() const { return rx_.size(); }
  size_t tx_size() const { return tx_.size(); }
  size_t rx_count() const { return rx_count_; }
  size_t tx_count() const { return tx_count_; }
  size_t tx_free() const { return tx_.size() - tx_count_; }
  // Everything queued has left: the buffer and the line behind it.
  bool AllSent() const { return tx_count_ == 0 && !(line_ && line_->OutputPending()); }

 private:
  size_t HighMark() const { return flow_.high ? flow_.high : rx_.size() * 3 / 4; }
  size_t LowMark() const { return flow_.low ? flow_.low : rx_.size() / 4; }
  // Puts byte behind the count bytes from head in buffer.
  static void Store(std::vector<uint8_t>& buffer, size_t head, size_t& count, uint8_t byte) {
    size_t slot = head + count;
    if (slot >= buffer.size()) slot -= buffer.size();
    buffer[slot] = byte;
    ++count;
  }
  void AttachNow();
  // Send for every case but the usual one: a full buffer first hands its run to the line, and
  // a line not yet known to batch may take the byte at once.
  bool SendAndHandOver(uint8_t byte);
  bool SendingAllowed();
  bool PumpOut();
  bool PumpIn();
  void StoreReceived(uint8_t byte, uint8_t errors);
  void ApplyControlLines();
  void UpdateInputHold();

  LineSource line_source_;
  platform::Line* line_ = nullptr;
  bool line_asked_ = false;
  bool line_batches_ = false;  // the line keeps what it takes until the next safe point

  std::vector<uint8_t> rx_, rx_errors_, tx_;
  size_t rx_head_ = 0, rx_count_ = 0;  // head: oldest byte
  size_t tx_head_ = 0, tx_count_ = 0;
  bool overrun_ = false;
  uint8_t modem_status_ = 0;
  uint8_t pending_errors_ = 0;

  platform::LineSettings settings_{9600, 8, 'N', 1};
  bool dtr_ = false, rts_ = false;
  bool input_held_ = false;  // control lines dropped by receive flow control
  bool xoff_received_ = false;
  bool applied_ = false, applied_dtr_ = false, applied_rts_ = false;
  Flow flow_;
};

}  // namespace pc

#endif  // PC_SERIAL_CHANNEL_H_
