// The host clock: local time from the system, waits by poll().
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/local_time_posix.h"

namespace platform {

namespace {

// The longest single wait; callers say how long they can wait and are woken by their descriptors.
constexpr int64_t kLongestIdleMs = 60000;

void Add(std::vector<int>& fds, int fd) {
  if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
}

}  // namespace

void HostClock::Watch(int fd) { Add(readable_, fd); }
void HostClock::Unwatch(int fd) { std::erase(readable_, fd); }
void HostClock::WatchWritable(int fd) { Add(writable_, fd); }
void HostClock::UnwatchWritable(int fd) { std::erase(writable_, fd); }

DateTime HostClock::Now() {
  RunSafePoints();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalDateTime(ts);
}

int64_t HostClock::MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

uint32_t HostClock::BiosTicks() {
  RunSafePoints();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Timers read the ticks many times a second: the local time of day is worked out once for
  // each second, and the milliseconds added.
  if (ts.tv_sec != tick_second_) {
    DateTime t = LocalDateTime(ts);
    tick_second_ = ts.tv_sec;
    tick_second_ms_ = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL;
  }
  return TicksForMsOfDay(tick_second_ms_ + ts.tv_nsec / 1000000);
}

void HostClock::DelayMs(uint32_t ms) {
  int64_t end = MonotonicMs() + ms;
  for (;;) {
    ThrowIfTerminationRequested();
    RunSafePointsBeforeWait();
    int64_t left = end - MonotonicMs();
    if (left <= 0) break;
    // Short slices so the machine's safe points keep delivering during a long delay.
    int64_t slice = std::min<int64_t>(left, 10);
    timespec ts{static_cast<time_t>(slice / 1000), static_cast<long>(slice % 1000) * 1000000};
    nanosleep(&ts, nullptr);
  }
}

void HostClock::Idle(int64_t max_ms) {
  ThrowIfTerminationRequested();
  RunSafePointsBeforeWait();
  // Input pulled in before the wait is already drained from its descriptor: the waiter looks
  // at it now rather than at the timeout.
  if (TakeWake()) return;
  std::vector<pollfd> fds;
  for (int fd : readable_) fds.push_back({fd, POLLIN, 0});
  for (int fd : writable_) fds.push_back({fd, POLLOUT, 0});
  int timeout = static_cast<int>(std::clamp<int64_t>(max_ms, 0, kLongestIdleMs));
  poll(fds.data(), fds.size(), timeout);
  ThrowIfTerminationRequested();
  RunSafePoints();
  TakeWake();  // what these safe points brought in, the waiter sees on its return
}

}  // namespace platform
