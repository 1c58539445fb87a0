#ifndef PLATFORM_LINE_H_
#define PLATFORM_LINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Clock;
class DialDirectory;
class Environment;

// Modem status bits of a line, as a UART's modem status register shows them (no change bits).
namespace modem {
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;
}  // namespace modem

// Receive error bits of a line, as a UART's line status register shows them.
namespace line_error {
constexpr uint8_t kOverrun = 0x02;
constexpr uint8_t kParity = 0x04;
constexpr uint8_t kFraming = 0x08;
constexpr uint8_t kBreak = 0x10;
}  // namespace line_error

// Speed and format a port is programmed with. parity: 'N', 'O', 'E', 'M' or 'S'.
struct LineSettings {
  uint32_t baud = 0;
  int data_bits = 8;
  char parity = 'N';
  int stop_bits = 1;
};

// What is behind one emulated serial port: a real serial device, a descriptor the BBS left
// open, a TCP connection, or a test line. Nothing here blocks.
class Line {
 public:
  virtual ~Line() = default;
  virtual void Configure(const LineSettings& settings) = 0;
  // DTR and RTS out. Dropping DTR hangs up a line that is not a serial device (once the program
  // has raised it: a port starts as the BBS left it); a TCP line connects when DTR rises.
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // CTS, DSR, RI and DCD in (modem:: bits).
  virtual uint8_t ModemStatus() = 0;
  // Takes up to max bytes that have arrived; 0 when none.
  virtual size_t Read(uint8_t* buf, size_t max) = 0;
  // Hands bytes to the line; returns how many it took now (0 when its sender is busy).
  virtual size_t Write(const uint8_t* buf, size_t len) = 0;
  // True while bytes the line took have not reached the host yet (a batch being collected).
  virtual bool OutputPending() const { return false; }
  // While collecting (calls nest), what Write takes is kept and written to the host in batches:
  // when a batch is full, at the clock's safe points (before and after the machine's) and when
  // the last collector stops; otherwise it is written at once.
  virtual void CollectOutput(bool on) { (void)on; }
  // While on (calls nest), collected output leaves only when a batch is full or at the safe
  // points before the program waits; what was collected leaves when it is switched on or off.
  virtual void SendInBatches(bool on) { (void)on; }
  virtual void SendBreak() = 0;
  // Receive errors the line has seen since last asked, as a UART's line status shows them
  // (line_error:: bits); they belong to the first byte the next Read returns (a break comes
  // with the 00h byte it produced). Lines that cannot tell report none.
  virtual uint8_t TakeLineErrors() { return 0; }
  // True when arrived bytes do not wait to be read, as on a wire (a test line imitating one):
  // a receiver without room for them loses them (overrun). Host lines keep them until read.
  virtual bool LosesUnreadInput() const { return false; }
  // A host descriptor that becomes readable when bytes arrive, or -1.
  virtual int WaitDescriptor() const { return -1; }
  // For log lines: what the line is ("fd:5", "/dev/ttyS0").
  virtual std::string Describe() const = 0;
  // Why the line gave up being connected after it was opened ("tcp:...: Connection refused");
  // empty while it is connected or still trying.
  virtual std::string Problem() const { return {}; }
};

// True when some COMn (1..8) names standard input or output as the caller's line: "stdio", or
// descriptor 0 or 1 (fd:0, fd:1, with or without telnet). The terminal then belongs to the
// caller, and the console stays headless without a keyboard.
bool StdioIsCallerLine(const Environment& env);
// The first COMn (1..8) that names standard input or output as above; 0 when none does.
int StdioCallerCom(const Environment& env);

// Opens the line behind COMn (1..8) as the environment's COMn names it (unset: the serial
// device /dev/ttyS<n-1>). A line that cannot be opened is returned as a line without carrier,
// and *problem says why (empty when all is well). A modem: line dials the names of "directory"
// (which may be null and must outlive the line).
std::unique_ptr<Line> OpenLine(int com_number, const Environment& env, Clock& clock,
                               std::string* problem, const DialDirectory* directory = nullptr);

}  // namespace platform

#endif  // PLATFORM_LINE_H_
