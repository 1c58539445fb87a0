/*
 * Turns one deadline into a descriptor that becomes readable, so that a wait on descriptors ends
 * in time. The constructor gives the descriptor to the clock, and the destructor withdraws it
 * before closing it. Set, WakeWithin and TakeExpiry share due_ms_, and the clock, not the
 * descriptor, decides whether the deadline has passed.
 */
#include "platform/wake_timer_posix.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"

namespace platform {

WakeTimer::WakeTimer(Clock& clock) : clock_(clock) {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ >= 0) clock_.Watch(fd_);
}

WakeTimer::~WakeTimer() {
  if (fd_ < 0) return;
  clock_.Unwatch(fd_);
  close(fd_);
}

void WakeTimer::Set(int64_t due_ms) {
  if (fd_ < 0) return;
  if (due_ms_ != kNone) ConsumeExpiries();
  itimerspec timer{};
  if (due_ms != kNone) {
    // A zero it_value would disarm the timer, so a deadline already past waits 1 ms; 1500 ms
    // becomes 1 s and 500000000 ns.
    int64_t wait = std::max<int64_t>(due_ms - clock_.MonotonicMs(), 1);
    timer.it_value.tv_sec = static_cast<time_t>(wait / 1000);
    timer.it_value.tv_nsec = static_cast<long>(wait % 1000) * 1000000;
  }
  timerfd_settime(fd_, 0, &timer, nullptr);
  due_ms_ = due_ms;
}

void WakeTimer::WakeWithin(int64_t ms) {
  int64_t due = clock_.MonotonicMs() + std::max<int64_t>(ms, 1);
  if (due_ms_ != kNone && due >= due_ms_) return;
  Set(due);
}

bool WakeTimer::TakeExpiry() {
  if (due_ms_ == kNone || clock_.MonotonicMs() < due_ms_) return false;
  ConsumeExpiries();
  due_ms_ = kNone;
  return true;
}

void WakeTimer::ConsumeExpiries() {
  uint64_t expirations;
  // The descriptor is nonblocking: a read takes the count and clears it, and the next one fails
  // and ends the loop.
  while (read(fd_, &expirations, sizeof(expirations)) > 0) {
  }
}

}  // namespace platform
