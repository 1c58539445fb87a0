// Choosing the line behind a port from the environment's COMn.
#include "platform/line.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/letter_case.h"
#include "platform/line_kinds.h"
#include "platform/line_modem.h"

namespace platform {

namespace {

// These bounds limit the scan in StdioCallerCom and the check in OpenLine. ParseLineName does not
// test the number, so its callers must pass one in range.
constexpr int kFirstCom = 1;
constexpr int kLastCom = 8;
constexpr std::string_view kTelnetPrefix = "telnet:";
constexpr std::string_view kFdPrefix = "fd:";
constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kStdio = "stdio";
constexpr std::string_view kModem = "modem:";
constexpr std::string_view kForms =
    "a device path, fd:N, stdio, tcp:HOST:PORT, telnet:fd:N, telnet:tcp:HOST:PORT or modem:";

// Only the text is folded to lower case, so every prefix passed in must already be lower case. The
// cast keeps tolower defined for bytes above 7Fh.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// A decimal number from min to max, digits only.
bool ParseNumber(std::string_view text, long min, long max, long* value) {
  // Ten characters are enough for INT_MAX and keep the sum from overflowing a 64-bit long. Leading
  // zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  long n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  if (n < min || n > max) return false;
  *value = n;
  return true;
}

// HOST:PORT, the host an IPv6 address in brackets when it has colons of its own.
bool ParseHostPort(std::string_view text, LineName* name) {
  // Splitting at the last colon leaves the colons of an IPv6 address in the host: "[::1]:23" gives
  // "[::1]" and "23".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // Without brackets "::1:23" could be an address alone or an address with a port, so it is
    // refused.
    return false;
  }
  long port_number;
  // An empty host also arises from "[]:23", once its brackets are gone.
  if (host.empty() || !ParseNumber(port, 1, 65535, &port_number)) return false;
  name->kind = LineName::Kind::kTcp;
  name->host = host;
  // Writing the number back out drops leading zeros, so "0023" is stored as "23" and equal ports
  // compare equal.
  name->port = std::to_string(port_number);
  return true;
}

// The forms that may also be spoken over telnet.
bool ParseConnection(std::string_view text, LineName* name) {
  if (StartsWithNoCase(text, kFdPrefix)) {
    long fd;
    if (!ParseNumber(text.substr(kFdPrefix.size()), 0, INT_MAX, &fd)) return false;
    name->kind = LineName::Kind::kDescriptor;
    name->fd = static_cast<int>(fd);
    return true;
  }
  if (StartsWithNoCase(text, kTcpPrefix))
    return ParseHostPort(text.substr(kTcpPrefix.size()), name);
  return false;
}

class DeadLine : public Line {
 public:
  explicit DeadLine(std::string description) : description_(std::move(description)) {}
  void Configure(const LineSettings&) override {}
  void SetModemControl(bool, bool) override {}
  uint8_t ModemStatus() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  // Claims the whole length, because 0 would mean a busy sender and the caller could keep offering
  // the same bytes.
  size_t Write(const uint8_t*, size_t len) override { return len; }
  void SendBreak() override {}
  std::string Describe() const override { return description_; }

 private:
  std::string description_;
};

std::string ComName(int com_number) { return "COM" + std::to_string(com_number); }

}  // namespace

// On success *problem is left as it was, so a caller that tests it must clear it first.
bool ParseLineName(int com_number, const std::optional<std::string>& value, LineName* name,
                   std::string* problem) {
  *name = LineName{};
  // Unset (or set to nothing): the serial device of the port's number.
  if (!value || value->empty()) {
    name->kind = LineName::Kind::kSerialDevice;
    name->path = "/dev/ttyS" + std::to_string(com_number - 1);
    return true;
  }
  std::string_view text = *value;
  bool ok = false;
  if (text.front() == '/') {
    name->kind = LineName::Kind::kSerialDevice;
    name->path = text;
    // The size test turns the prefix match into a whole-word match: "stdiox" falls through to
    // ParseConnection and is refused.
    ok = true;
  } else if (text.size() == kStdio.size() && StartsWithNoCase(text, kStdio)) {
    name->kind = LineName::Kind::kStdio;
    ok = true;
  } else if (text.size() == kModem.size() && StartsWithNoCase(text, kModem)) {
    name->kind = LineName::Kind::kModem;
    ok = true;
  } else if (StartsWithNoCase(text, kTelnetPrefix)) {
    // Set before the rest is parsed, and undone by the reset below if that fails. Only fd: and
    // tcp: can follow, so "telnet:stdio" is refused.
    name->telnet = true;
    ok = ParseConnection(text.substr(kTelnetPrefix.size()), name);
  } else {
    ok = ParseConnection(text, name);
  }
  if (!ok) {
    *name = LineName{};
    *problem = "\"" + *value + "\" names no line (" + std::string(kForms) + ")";
  }
  return ok;
}

std::string LineNameText(const LineName& name) {
  std::string text = name.telnet ? std::string(kTelnetPrefix) : "";
  switch (name.kind) {
    case LineName::Kind::kSerialDevice:
      return text + name.path;
    case LineName::Kind::kDescriptor:
      return text + std::string(kFdPrefix) + std::to_string(name.fd);
    case LineName::Kind::kStdio:
      return text + std::string(kStdio);
    case LineName::Kind::kModem:
      return std::string(kModem);
    // Brackets go back around a host with colons, so the text parses to the same name again.
    case LineName::Kind::kTcp:
      return text + std::string(kTcpPrefix) +
             (name.host.find(':') != std::string::npos ? "[" + name.host + "]" : name.host) + ":" +
             name.port;
  }
  return text;
}

// Values that name no line are skipped and their problem text dropped; OpenLine reports them when
// that port is opened.
int StdioCallerCom(const Environment& env) {
  for (int com = kFirstCom; com <= kLastCom; ++com) {
    LineName name;
    std::string problem;
    if (!ParseLineName(com, env.Get(ComName(com)), &name, &problem)) continue;
    if (name.kind == LineName::Kind::kStdio) return com;
    if (name.kind == LineName::Kind::kDescriptor &&
        (name.fd == STDIN_FILENO || name.fd == STDOUT_FILENO)) {
      return com;
    }
  }
  return 0;
}

bool StdioIsCallerLine(const Environment& env) { return StdioCallerCom(env) != 0; }

std::unique_ptr<Line> MakeDeadLine(std::string description) {
  return std::make_unique<DeadLine>(std::move(description));
}

// The result is never null on the failure paths here: each hands back a dead line, so *problem is
// what tells the caller.
std::unique_ptr<Line> OpenLine(int com_number, const Environment& env, Clock& clock,
                               std::string* problem, const DialDirectory* directory) {
  problem->clear();
  if (com_number < kFirstCom || com_number > kLastCom) {
    *problem = "no such port";
    return MakeDeadLine(ComName(com_number));
  }
  LineName name;
  if (!ParseLineName(com_number, env.Get(ComName(com_number)), &name, problem)) {
    return MakeDeadLine(ComName(com_number));
  }
  // Kept apart from *problem, so text an opener leaves behind while succeeding does not look like
  // a failure.
  std::string why;
  std::unique_ptr<Line> line;
  switch (name.kind) {
    case LineName::Kind::kSerialDevice:
      line = OpenSerialDevice(name.path, clock, &why);
      break;
    case LineName::Kind::kDescriptor:
      line = OpenDescriptorLine(name.fd, clock, &why);
      break;
    case LineName::Kind::kStdio:
      line = OpenStdioLine(clock, &why);
      break;
    case LineName::Kind::kTcp:
      line = OpenTcpLine(name.host, name.port, clock, &why);
      break;
    case LineName::Kind::kModem:
      line = OpenModemLine(clock, directory);
      break;
  }
  if (!line) {
    *problem = why;
    return MakeDeadLine(LineNameText(name));
  }
  // The telnet layer takes ownership of the opened line. The second move is needed because a
  // conditional expression does not move a local by itself.
  return name.telnet ? WrapTelnet(std::move(line)) : std::move(line);
}

}  // namespace platform
