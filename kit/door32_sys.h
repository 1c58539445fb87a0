#ifndef KIT_DOOR32_SYS_H_
#define KIT_DOOR32_SYS_H_

#include <array>
#include <string>
#include <vector>

#include "kit/dropfile.h"

namespace kit {

// A DOOR32.SYS drop file (11 lines: comm type, comm or socket handle, baud rate, BBS name,
// user record number, real name, alias, security level, minutes left, emulation, node) read as
// the DOOR.SYS lines the session uses.
struct Door32Reading {
  std::array<std::string, kDropLines> lines;  // as DOOR.SYS lines
  // What COM1 names when the SysOp has not set it: "telnet:fd:N" for a socket the BBS has
  // negotiated telnet on, "fd:N" for a serial handle; empty for local mode.
  std::string com1_line;
  std::string problem;  // why the file cannot be used; empty when it can
};

// Comm type 0 is local mode (port COM0), 1 a serial line and 2 a telnet socket (both on COM1,
// at the baud rate of line 3, or 38400 when it gives none). Minutes left become seconds; the
// real name (the alias when it is empty) the caller's name; emulation 1, 2 and 4 read as
// ANSI, 3 as RIP, 0 as plain text.
Door32Reading Door32SysLines(const std::vector<std::string>& lines);

}  // namespace kit

#endif  // KIT_DOOR32_SYS_H_
