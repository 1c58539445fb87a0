#ifndef PLATFORM_LINE_KINDS_H_
#define PLATFORM_LINE_KINDS_H_

// The kinds of line that can stand behind a port, and how a COMn value names one. OpenLine
// (line.h) is the way in for programs; these are the pieces it is built from, open to tests:
// each kind's opener is declared in its own header, included here.

#include <memory>
#include <optional>
#include <string>

#include "platform/line.h"
#include "platform/line_modem_tcp.h"
#include "platform/line_socket.h"
#include "platform/line_telnet.h"
#include "platform/line_termios.h"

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

}  // namespace platform

#endif  // PLATFORM_LINE_KINDS_H_
