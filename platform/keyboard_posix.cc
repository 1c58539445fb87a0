// The host terminal's keyboard: standard input in raw mode, decoded into BIOS keys.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/wake_timer_posix.h"

namespace platform {

namespace {

// Keys and the escape timer end the wait at once; this only bounds it.
constexpr int64_t kReadKeyWaitMs = 1000;

// Reads what the terminal has without blocking. A lone ESC waits for KeyDecoder's timeout; a
// timer descriptor, watched like standard input, wakes the idle wait when that time comes.
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(Clock& clock, int fd) : clock_(clock), fd_(fd), timer_(clock) {
    clock_.Watch(fd_);
  }

  ~TerminalKeyboard() override {
    if (!at_end_) clock_.Unwatch(fd_);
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
    ArmTimer();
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
  void ArmTimer() {
    int64_t wanted = decoder_.Pending() ? decoder_.Deadline() : WakeTimer::kNone;
    if (wanted != timer_.deadline()) timer_.Set(wanted);
  }

  Clock& clock_;
  int fd_;
  WakeTimer timer_;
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
