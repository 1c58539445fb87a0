#ifndef PLATFORM_LINE_SOCKET_H_
#define PLATFORM_LINE_SOCKET_H_

// Lines over descriptors that are not serial devices: a descriptor the BBS left open, the
// program's standard input and output, and a TCP connection. On these, CTS and DSR are up while
// connected, carrier means the far end is there, and dropping DTR (once the program has raised
// it) hangs up. Each opener returns nullptr with *problem set when the line cannot be opened;
// "clock" must outlive the line.

#include <memory>
#include <string>

#include "platform/line.h"

namespace platform {

class Clock;

// A descriptor the BBS left open (socket, pipe or pty), used for both directions. It stays
// inheritable so that a child program can take over the line.
std::unique_ptr<Line> OpenDescriptorLine(int fd, Clock& clock, std::string* problem);
// Standard input and output; a terminal among them is put in raw mode until the line closes.
std::unique_ptr<Line> OpenStdioLine(Clock& clock, std::string* problem);
// A TCP connection to host:port, made when the program raises DTR (as the port opens) and
// closed when it drops DTR. The name is resolved here.
std::unique_ptr<Line> OpenTcpLine(const std::string& host, const std::string& port, Clock& clock,
                                  std::string* problem);

}  // namespace platform

#endif  // PLATFORM_LINE_SOCKET_H_
