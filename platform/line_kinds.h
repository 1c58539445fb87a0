#ifndef PLATFORM_LINE_KINDS_H_
#define PLATFORM_LINE_KINDS_H_

// The kinds of line that can stand behind a port, and how a COMn value names one. OpenLine
// (line.h) is the way in for programs; these are the pieces it is built from, open to tests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line.h"

struct termios;

namespace platform {

// What a COMn value asks for.
struct LineName {
  enum class Kind { kSerialDevice, kDescriptor, kStdio, kTcp };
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
// (mark and space as sticky parity) and stop bits in "modes".
void ApplyLineSettings(const LineSettings& settings, termios* modes);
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
