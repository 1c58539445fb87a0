// A real serial device through termios: speed and format as the port is programmed, DTR and
// RTS out, CTS, DSR, RI and DCD in. A pty slave serves as well; the modem ioctls a pty refuses
// are tolerated, and its carrier then means the master side is open.
#include "platform/line_termios.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/line_descriptor.h"
#include "platform/wake_timer_posix.h"

namespace platform {

namespace {

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The supported speed nearest to baud (a divisor rarely gives a standard rate exactly).
speed_t NearestSpeed(uint32_t baud) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds) {
    if (std::llabs(int64_t{s.baud} - baud) < std::llabs(int64_t{best->baud} - baud)) best = &s;
  }
  return best->code;
}

// The rate a speed code stands for; 0 when it is none of the table's.
uint32_t BaudOf(speed_t code) {
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

tcflag_t DataBitsFlag(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

tcflag_t ParityFlags(char parity) {
  switch (parity) {
    case 'O':
      return PARENB | PARODD;
    case 'E':
      return PARENB;
    case 'M':
      return PARENB | CMSPAR | PARODD;
    case 'S':
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

// Output the host may hold for the device: enough to keep the wire busy, little enough that
// flow control and "output drained" still mean something.
constexpr int kMaxQueuedOutput = 256;
constexpr int64_t kBreakMs = 250;
// How often the modem status of a device with modem lines is looked at while the program
// waits: a carrier that drops says nothing through the descriptor.
constexpr int64_t kStatusCheckMs = 100;
// Bits a character takes on the wire (start, 8 data, stop), for the time queued output takes.
constexpr int64_t kBitsPerChar = 10;

class SerialDeviceLine : public DescriptorLine {
 public:
  SerialDeviceLine(Clock& clock, std::string path)
      : DescriptorLine(clock, path), path_(std::move(path)), timer_(clock) {
    set_zero_read_is_end(false);
  }
  ~SerialDeviceLine() override {
    if (fd_ < 0) return;
    FlushBeforeClosing();
    if (break_until_ms_ >= 0) ioctl(fd_, TIOCCBRK);
    if (modes_saved_) tcsetattr(fd_, TCSANOW, &saved_modes_);
    close(fd_);
  }

  bool Open(std::string* problem) {
    fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *problem = path_ + ": " + strerror(errno);
      return false;
    }
    if (tcgetattr(fd_, &saved_modes_) != 0) {
      *problem = path_ + ": not a serial device (" + strerror(errno) + ")";
      return false;
    }
    // Ending the program must not hang up the caller the BBS still serves.
    saved_modes_.c_cflag &= ~HUPCL;
    modes_saved_ = true;
    baud_ = BaudOf(cfgetospeed(&saved_modes_));
    termios modes = saved_modes_;
    cfmakeraw(&modes);
    modes.c_cflag |= CLOCAL | CREAD;
    modes.c_cflag &= ~(HUPCL | CRTSCTS);
    // Receive errors and breaks are marked in the input rather than lost.
    modes.c_iflag |= PARMRK;
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &modes) != 0) {
      *problem = path_ + ": " + strerror(errno);
      return false;
    }
    int bits = 0;
    modem_ioctls_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    dtr_ = !modem_ioctls_ || (bits & TIOCM_DTR);
    rts_ = !modem_ioctls_ || (bits & TIOCM_RTS);
    if (modem_ioctls_) timer_.WakeWithin(kStatusCheckMs);
    Attach(fd_, fd_);
    return true;
  }

  void Configure(const LineSettings& settings) override {
    termios modes;
    if (tcgetattr(fd_, &modes) != 0) return;
    ApplyLineSettings(settings, &modes);
    tcsetattr(fd_, TCSANOW, &modes);
    if (settings.baud != 0) baud_ = settings.baud;
    input_.set_parity_checked(settings.parity != 'N');
  }

  size_t Read(uint8_t* buf, size_t max) override {
    Decode(max);
    size_t n = 0;
    // A byte with errors is always the first of a read, so TakeLineErrors before it names it.
    while (n < max && !decoded_.empty() && (n == 0 || decoded_.front().errors == 0)) {
      buf[n++] = decoded_.front().value;
      decoded_.pop_front();
    }
    return n;
  }

  uint8_t TakeLineErrors() override {
    Decode(1);
    if (decoded_.empty()) return 0;
    uint8_t errors = decoded_.front().errors;
    decoded_.front().errors = 0;
    return errors;
  }

  void SetModemControl(bool dtr, bool rts) override {
    if (dtr != dtr_) SetLine(TIOCM_DTR, dtr);
    if (rts != rts_) SetLine(TIOCM_RTS, rts);
    dtr_ = dtr;
    rts_ = rts;
  }

  uint8_t ModemStatus() override {
    Pump();
    int bits = 0;
    if (!modem_ioctls_ || ioctl(fd_, TIOCMGET, &bits) != 0) {
      return far_end_gone() ? modem::kCts | modem::kDsr : modem::kCts | modem::kDsr | modem::kDcd;
    }
    uint8_t status = 0;
    if (bits & TIOCM_CTS) status |= modem::kCts;
    if (bits & TIOCM_DSR) status |= modem::kDsr;
    if (bits & TIOCM_RNG) status |= modem::kRi;
    if (bits & TIOCM_CAR) status |= modem::kDcd;
    return status;
  }

  // The break starts once queued output has left and ends at a later safe point.
  void SendBreak() override {
    if (break_until_ms_ < 0) break_wanted_ = true;
    OnSafePoint();
  }

 protected:
  size_t OutputRoom() override {
    if (break_wanted_ || break_until_ms_ >= 0) return 0;
    // A pty has no wire to keep pace with and always reports an empty queue: its own buffer
    // pushes back, as a socket's does.
    if (!modem_ioctls_) return SIZE_MAX;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return SIZE_MAX;
    // The sender comes back for more once half of what is queued has left.
    if (queued > 0) timer_.WakeWithin(DrainMs(queued / 2));
    return queued >= kMaxQueuedOutput ? 0 : static_cast<size_t>(kMaxQueuedOutput - queued);
  }

  void OnSafePoint() override {
    if (timer_.TakeExpiry() && modem_ioctls_) timer_.WakeWithin(kStatusCheckMs);
    if (break_until_ms_ >= 0) {
      int64_t left = break_until_ms_ - clock().MonotonicMs();
      if (left > 0) {
        timer_.WakeWithin(left);
      } else {
        ioctl(fd_, TIOCCBRK);
        break_until_ms_ = -1;
      }
    }
    if (!break_wanted_) return;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
      timer_.WakeWithin(DrainMs(queued));
      return;
    }
    break_wanted_ = false;
    if (ioctl(fd_, TIOCSBRK) == 0) {
      break_until_ms_ = clock().MonotonicMs() + kBreakMs;
      timer_.WakeWithin(kBreakMs);
    }
  }

 private:
  // Makes at least "wanted" decoded bytes ready if that many have arrived.
  void Decode(size_t wanted) {
    uint8_t raw[512];
    while (decoded_.size() < wanted) {
      size_t n = DescriptorLine::Read(raw, std::min(sizeof(raw), wanted - decoded_.size() + 2));
      if (n == 0) break;
      input_.Decode(raw, n, &decoded_);
    }
  }

  // How long "chars" queued characters take on the wire at the programmed speed.
  int64_t DrainMs(int chars) const {
    return baud_ == 0 ? 1 : chars * kBitsPerChar * 1000 / static_cast<int64_t>(baud_);
  }

  void SetLine(int bit, bool on) {
    if (modem_ioctls_) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
  }

  std::string path_;
  int fd_ = -1;
  MarkedInput input_;
  std::deque<MarkedInput::Byte> decoded_;
  termios saved_modes_ = {};
  bool modes_saved_ = false;
  bool modem_ioctls_ = false;  // false on a pty
  bool dtr_ = true;
  bool rts_ = true;
  bool break_wanted_ = false;
  int64_t break_until_ms_ = -1;
  uint32_t baud_ = 0;  // as last programmed (at first the device's); 0 when unknown
  WakeTimer timer_;
};

}  // namespace

void ApplyLineSettings(const LineSettings& settings, termios* modes) {
  if (settings.baud != 0) {
    speed_t speed = NearestSpeed(settings.baud);
    cfsetispeed(modes, speed);
    cfsetospeed(modes, speed);
  }
  modes->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  modes->c_cflag |= DataBitsFlag(settings.data_bits) | ParityFlags(settings.parity);
  if (settings.stop_bits == 2) modes->c_cflag |= CSTOPB;
  if (settings.parity == 'N') {
    modes->c_iflag &= ~INPCK;
  } else {
    modes->c_iflag |= INPCK;
  }
}

void MarkedInput::Decode(const uint8_t* in, size_t len, std::deque<Byte>* out) {
  constexpr uint8_t kMark = 0xFF;
  for (size_t i = 0; i < len; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kMark) {
          state_ = State::kAfterFf;
        } else {
          out->push_back({b, 0});
        }
        break;
      case State::kAfterFf:
        if (b == 0) {
          state_ = State::kAfterFfNul;
        } else {
          out->push_back({b, 0});  // FF FF: a real FF (anything else cannot come)
          state_ = State::kData;
        }
        break;
      case State::kAfterFfNul: {
        uint8_t error = parity_checked_ ? line_error::kParity : line_error::kFraming;
        out->push_back({b, b == 0 ? line_error::kBreak : error});
        state_ = State::kData;
        break;
      }
    }
  }
}

std::unique_ptr<Line> OpenSerialDevice(const std::string& path, Clock& clock,
                                       std::string* problem) {
  auto line = std::make_unique<SerialDeviceLine>(clock, path);
  if (!line->Open(problem)) return nullptr;
  return line;
}

}  // namespace platform
