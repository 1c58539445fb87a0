#ifndef PLATFORM_LINE_DESCRIPTOR_H_
#define PLATFORM_LINE_DESCRIPTOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/line.h"

namespace platform {

// The descriptor is a socket (its hang-up is a shutdown; its output may be refused).
bool IsSocket(int fd);

class Clock;

// The part every host line shares: bytes arrive on one descriptor and leave through another
// (often the same), neither call blocks, and the far end going away (end of file, a reset, a
// closed pty) is noticed. Input is pulled into a small buffer at every safe point of the
// clock (behind the machine, while output leaves, a look that found nothing is repeated only
// after a few microseconds: a busy sender passes many safe points), and the descriptor is watched
// by the host clock's idle wait only while that buffer has room and the far end is there, so an
// idle wait never spins on bytes nobody takes. Output is written at once, or, behind the emulated
// machine (see CollectOutput), in batches: when a batch is full and at every safe point, before and
// after the machine's (so whenever the program waits); while sending in batches (a transfer),
// only when a batch is full or at the safe points before the program waits. What the host refuses
// waits in the batch, and the output descriptor is then watched for writability so the rest leaves
// as soon as it can. The line's own safe point runs before the machine's, so input pulled in is
// seen at once. "clock" must outlive the line.
class DescriptorLine : public Line {
 public:
  DescriptorLine(Clock& clock, std::string description);
  ~DescriptorLine() override;
  DescriptorLine(const DescriptorLine&) = delete;
  DescriptorLine& operator=(const DescriptorLine&) = delete;

  size_t Read(uint8_t* buf, size_t max) override;
  size_t Write(const uint8_t* buf, size_t len) override;
  bool OutputPending() const override { return batch_start_ < batch_.size(); }
  void CollectOutput(bool on) override;
  void SendInBatches(bool on) override;
  int WaitDescriptor() const override { return attached() && !far_end_gone_ ? in_fd_ : -1; }
  std::string Describe() const override { return description_; }

 protected:
  // Starts using the descriptors (the line does not own them; Detach hands them back).
  void Attach(int in_fd, int out_fd);
  // Stops using them and forgets unread input; closing them is the caller's business.
  void Detach();
  bool attached() const { return in_fd_ >= 0; }
  // Hardware flow control on a line without wires: while RTS is down the near end takes no
  // input, which stays with the line and the host, so the far end is held back by the
  // connection's own flow control instead of overrunning the receive ring.
  void set_receiving(bool rts) { receiving_ = rts; }
  bool far_end_gone() const { return far_end_gone_; }
  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }
  Clock& clock() { return clock_; }

  // A serial device reads 0 bytes when nothing has arrived (unless it was hung up); for
  // everything else 0 bytes means end of file.
  void set_zero_read_is_end(bool value) { zero_read_is_end_ = value; }
  // At most this many bytes may wait in the host's output queue (0: no limit); a serial
  // device uses it so that its sender stays about as busy as the wire.
  virtual size_t OutputRoom() { return SIZE_MAX; }
  // Runs at every safe point after input was pulled (breaks that end, connections that
  // complete).
  virtual void OnSafePoint() {}

  // Pulls what has arrived into the input buffer and notices the far end leaving. Behind the
  // machine input is pulled in at every safe point, before the machine looks for it; reading
  // the host for every byte the machine moves would cost a failed read each.
  void Pump() {
    if (collectors_ > 0 && !in_safe_point_) return;
    PumpNow();
  }
  // Writes as much of the batch as the host takes now.
  void Flush();
  // A safe point's flush; in batches only before the program waits.
  void FlushAtSafePoint();
  // At the end: the batch gets a short while to leave before the line is let go. A line's
  // destructor calls it before it gives back or closes its descriptors.
  void FlushBeforeClosing();

 private:
  void PumpNow();
  size_t Batched() const { return batch_.size() - batch_start_; }
  // Writes what the host takes now, without the batch.
  size_t WriteNow(const uint8_t* buf, size_t len);
  void FarEndGone();
  void UpdateWatch();
  void UpdateWritableWatch();

  Clock& clock_;
  std::string description_;
  int hook_id_ = 0;
  int flush_hook_id_ = 0;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool out_is_socket_ = false;
  bool far_end_gone_ = false;
  bool receiving_ = true;
  bool zero_read_is_end_ = true;
  int watched_fd_ = -1;
  std::vector<uint8_t> input_;  // arrived, not yet read; a ring would not pay off at this size
  size_t input_start_ = 0;
  std::vector<uint8_t> batch_;  // taken from the port, not yet written to the host
  size_t batch_start_ = 0;
  int writable_watched_fd_ = -1;
  int collectors_ = 0;
  bool in_safe_point_ = false;
  // Behind the machine: when a look at the host found nothing, when a batch last left.
  int64_t quiet_since_ns_ = -1;
  int64_t last_sent_ns_ = -1;
  bool sent_since_look_ = false;
  int in_batches_ = 0;  // SendInBatches calls in force
};

}  // namespace platform

#endif  // PLATFORM_LINE_DESCRIPTOR_H_
