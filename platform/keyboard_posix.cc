// The host terminal's keyboard: standard input in raw mode, decoded into BIOS keys.
#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace platform {

namespace {

// Keys and the escape timer end the wait at once; this only bounds it.
constexpr int64_t kReadKeyWaitMs = 1000;

// Reads what the terminal has without blocking. A lone ESC waits for KeyDecoder's timeout; a
// timer descriptor, watched like standard input, wakes the idle wait when that time comes.
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(Clock& clock, int fd) : clock_(clock), fd_(fd) {
    clock_.Watch(fd_);
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_fd_ >= 0) clock_.Watch(timer_fd_);
  }

  ~TerminalKeyboard() override {
    if (!at_end_) clock_.Unwatch(fd_);
    if (timer_fd_ >= 0) {
      clock_.Unwatch(timer_fd_);
      close(timer_fd_);
    }
  }

  bool KeyPressed() override {
    Pump();
    return decoder_.Ready();
  }

  // Waits for a key when none is there (the BIOS does too); 0 once input has ended.
  uint8_t ReadKey() override {
    Pump();
    while (!decoder_.Ready() && (!at_end_ || decoder_.Pending())) {
      clock_.Idle(kReadKeyWaitMs);
      Pump();
    }
    return decoder_.Take();
  }

 private:
  void Pump() {
    ReadAvailable();
    int64_t now = clock_.MonotonicMs();
    decoder_.Tick(now);
    if (at_end_ && decoder_.Pending()) decoder_.Tick(decoder_.Deadline());
    ArmTimer(now);
  }

  void ReadAvailable() {
    uint8_t buffer[256];
    while (!at_end_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      if (!(p.revents & POLLIN)) {
        EndOfInput();  // hung up or failed
        return;
      }
      ssize_t n = read(fd_, buffer, sizeof(buffer));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n <= 0) {
        EndOfInput();
        return;
      }
      int64_t now = clock_.MonotonicMs();
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now);
    }
  }

  // The terminal is gone: stop watching it, or every idle wait would return at once.
  void EndOfInput() {
    at_end_ = true;
    clock_.Unwatch(fd_);
  }

  // Armed for the decoder's deadline while a sequence is pending, disarmed (and its expiry
  // consumed) otherwise. The timer is only touched when that deadline changes: an idle
  // keyboard costs no calls.
  void ArmTimer(int64_t now) {
    if (timer_fd_ < 0) return;
    int64_t wanted = decoder_.Pending() ? decoder_.Deadline() : kDisarmed;
    if (wanted == armed_deadline_) return;
    uint64_t expirations;
    while (armed_deadline_ != kDisarmed && read(timer_fd_, &expirations, sizeof(expirations)) > 0) {
    }
    itimerspec timer{};
    if (wanted != kDisarmed) {
      int64_t wait = std::max<int64_t>(wanted - now, 1);
      timer.it_value.tv_sec = static_cast<time_t>(wait / 1000);
      timer.it_value.tv_nsec = static_cast<long>(wait % 1000) * 1000000;
    }
    timerfd_settime(timer_fd_, 0, &timer, nullptr);
    armed_deadline_ = wanted;
  }

  Clock& clock_;
  int fd_;
  int timer_fd_ = -1;
  static constexpr int64_t kDisarmed = -1;
  int64_t armed_deadline_ = kDisarmed;  // of the timer as last set
  bool at_end_ = false;
  KeyDecoder decoder_;
};

}  // namespace

std::unique_ptr<Keyboard> OpenTerminalKeyboard(Clock& clock) {
  if (!isatty(STDIN_FILENO)) return nullptr;
  if (!MakeTerminalRaw(STDIN_FILENO, SignalKeys::kOff)) return nullptr;
  return std::make_unique<TerminalKeyboard>(clock, STDIN_FILENO);
}

}  // namespace platform
