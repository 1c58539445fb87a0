#ifndef PLATFORM_LINE_MODEM_H_
#define PLATFORM_LINE_MODEM_H_

// A Hayes modem on the far side of a port, for dialing out over the internet: the program
// talks AT commands to it through the emulated UART, and a dial command opens a TCP connection.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line.h"

namespace platform {

// Names and numbers the SysOp dials, each standing for a HOST:PORT ("5551234" or "CLEARVANCE"
// for "bbs.example.com:23"). Names are matched without regard to letter case or blanks.
class DialDirectory {
 public:
  void Add(std::string_view name, std::string_view address);
  std::optional<std::string> Find(std::string_view name) const;

 private:
  static std::string Key(std::string_view name);
  std::map<std::string, std::string> addresses_;
};

// One call the modem places; never blocks.
class ModemCall {
 public:
  enum class Progress { kDialing, kConnected, kBusy, kNoCarrier, kNoDialTone };
  virtual ~ModemCall() = default;
  virtual Progress Poll() = 0;
  // Once kConnected: the connection. Its DCD drops when the far end leaves.
  virtual Line& connection() = 0;
};

// Where the modem's calls go.
class ModemNetwork {
 public:
  virtual ~ModemNetwork() = default;
  // Starts a call to "HOST:PORT".
  virtual std::unique_ptr<ModemCall> Dial(const std::string& address) = 0;
};

// The modem. In command mode it echoes what it is sent (ATE0 turns that off, ATE1 on) and
// answers each AT command line with OK or ERROR; ATD (ATDT, ATDP) followed by HOST:PORT, or a
// name of the directory, places a call: CONNECT and the DTE speed, BUSY (refused), NO CARRIER
// (unreachable, or the far end closed the connection later), NO DIAL TONE (no network). Online,
// bytes pass through; the connection speaks telnet when its far end opens with a telnet command
// (or the address is written TELNET:HOST:PORT; TCP:HOST:PORT never does). DCD is up while a
// call is connected; dropping DTR or ATH0 hangs up. "directory" may be null and must outlive
// the line.
std::unique_ptr<Line> MakeModemLine(std::unique_ptr<ModemNetwork> network,
                                    const DialDirectory* directory);

}  // namespace platform

#endif  // PLATFORM_LINE_MODEM_H_
