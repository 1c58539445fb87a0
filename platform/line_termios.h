#ifndef PLATFORM_LINE_TERMIOS_H_
#define PLATFORM_LINE_TERMIOS_H_

// A real serial device (or a pty slave) behind a port, through termios.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/line.h"

struct termios;

namespace platform {

class Clock;

// Opens the device at "path"; nullptr with *problem set when it cannot be opened or is no
// terminal. Speed and format follow the port's programming, DTR and RTS its modem control; CTS,
// DSR, RI and DCD are read back. On a pty slave the modem ioctls it refuses are tolerated and
// its carrier means the master side is open. "clock" must outlive the line.
std::unique_ptr<Line> OpenSerialDevice(const std::string& path, Clock& clock, std::string* problem);

// Sets speed (the supported rate nearest to the baud; baud 0 keeps it), data bits, parity
// (mark and space as sticky parity, checked on input) and stop bits in "modes".
void ApplyLineSettings(const LineSettings& settings, termios* modes);

// Input of a terminal that marks receive errors (PARMRK): a byte with a parity or framing
// error arrives as FF 00 byte, a break as FF 00 00, a real FF as FF FF. The host does not say
// which error it was: with parity on it is taken as a parity error, else as a framing error.
class MarkedInput {
 public:
  struct Byte {
    uint8_t value;
    uint8_t errors;  // line_error:: bits
  };
  void set_parity_checked(bool checked) { parity_checked_ = checked; }
  // Appends the bytes among "in" to *out; a mark cut by the end of "in" is carried over.
  void Decode(const uint8_t* in, size_t len, std::deque<Byte>* out);

 private:
  enum class State { kData, kAfterFf, kAfterFfNul };
  State state_ = State::kData;
  bool parity_checked_ = false;
};

}  // namespace platform

#endif  // PLATFORM_LINE_TERMIOS_H_
