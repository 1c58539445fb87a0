#ifndef PLATFORM_WAKE_TIMER_POSIX_H_
#define PLATFORM_WAKE_TIMER_POSIX_H_

#include <cstdint>

namespace platform {

class Clock;

// A timer descriptor the host clock's idle wait watches, for what comes due without any other
// descriptor saying so: a lone ESC to give up on, a break to end, queued output that drains,
// modem status to look at. Deadlines are the clock's MonotonicMs. Without a timer descriptor
// every call does nothing. "clock" must outlive it.
class WakeTimer {
 public:
  static constexpr int64_t kNone = -1;

  explicit WakeTimer(Clock& clock);
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  // The deadline the timer is armed for, or kNone.
  int64_t deadline() const { return due_ms_; }
  // Arms the timer for due (at least 1 ms from now), or disarms it with kNone; an expiry the
  // earlier setting left is consumed.
  void Set(int64_t due_ms);
  // Makes the idle wait end within ms (at least 1) from now, unless it is due sooner already.
  void WakeWithin(int64_t ms);
  // True once when the deadline has passed; the timer is then disarmed.
  bool TakeExpiry();

 private:
  void ConsumeExpiries();

  Clock& clock_;
  int fd_ = -1;
  int64_t due_ms_ = kNone;
};

}  // namespace platform

#endif  // PLATFORM_WAKE_TIMER_POSIX_H_
