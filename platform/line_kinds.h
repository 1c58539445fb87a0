#ifndef PLATFORM_LINE_KINDS_H_
#define PLATFORM_LINE_KINDS_H_

// The kinds of line that can stand behind a port, and how a COMn value names one. OpenLine
// (line.h) is the way in for programs; these are the pieces it is built from, open to tests.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line.h"

struct termios;

namespace platform {

// What a COMn value asks for.
struct LineName {
  enum class Kind { kSerialDevice, kDescriptor, kStdio, kTcp, kModem };
  Kind kind = Kind::kSerialDevice;
  bool telnet = false;  // speak the telnet protocol over the line
  std::string path;     // kSerialDevice
  int fd = -1;          // kDescriptor
  std::string host;     // kTcp (without brackets for an IPv6 address)
  std::string port;     // kTcp, decimal
  bool operator==(const LineName&) const = default;
};

// Reads the value of COMn (nullopt or empty: the serial device /dev/ttyS<n-1>). False with
// *problem set when the value names no line.
bool ParseLineName(int com_number, const std::optional<std::string>& value, LineName* name,
                   std::string* problem);

// The text a LineName is shown as ("telnet:fd:5", "/dev/ttyS0").
std::string LineNameText(const LineName& name);

// A port with nothing usable behind it: no carrier, input never arrives, output is dropped.
std::unique_ptr<Line> MakeDeadLine(std::string description);

// Each opener returns nullptr with *problem set when the line cannot be opened. The lines pull
// their input at the clock's safe points and register their descriptors with the host clock's
// idle wait; "clock" must outlive the line.

// A real serial device (or a pty slave) through termios.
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
// A descriptor the BBS left open (socket, pipe or pty), used for both directions. It stays
// inheritable so that a child program can take over the line.
std::unique_ptr<Line> OpenDescriptorLine(int fd, Clock& clock, std::string* problem);
// Standard input and output; a terminal among them is put in raw mode until the line closes.
std::unique_ptr<Line> OpenStdioLine(Clock& clock, std::string* problem);
// A TCP connection to host:port, made when the program raises DTR (as the port opens) and
// closed when it drops DTR. The name is resolved here.
std::unique_ptr<Line> OpenTcpLine(const std::string& host, const std::string& port, Clock& clock,
                                  std::string* problem);
// Speaks the telnet protocol over "inner".
std::unique_ptr<Line> WrapTelnet(std::unique_ptr<Line> inner);

}  // namespace platform

#endif  // PLATFORM_LINE_KINDS_H_
