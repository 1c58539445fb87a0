/*
 * Translates a DOOR32.SYS drop file into the DOOR.SYS lines that the session reads. Door32SysLines
 * first checks the comm type, the handle and the number of lines, and returns at the first problem
 * with its text set. After that it fills the result line by line, converting units and codes where
 * the two formats differ. Lines that are not set stay empty.
 */
#include "kit/door32_sys.h"

#include "kit/text.h"

namespace kit {

namespace {

// DOOR32.SYS lines, numbered from 1.
namespace door32 {
constexpr int kCommType = 1;
constexpr int kHandle = 2;
constexpr int kBaudRate = 3;
constexpr int kRealName = 6;
constexpr int kAlias = 7;
constexpr int kSecurityLevel = 8;
constexpr int kMinutesLeft = 9;
constexpr int kEmulation = 10;
constexpr int kNode = 11;
// The fewest lines accepted; further lines are ignored.
constexpr int kLines = 11;
}  // namespace door32

// DOOR.SYS lines the session reads, numbered from 1.
namespace door_sys {
constexpr int kPort = 1;
constexpr int kConnectRate = 2;
constexpr int kDataBits = 3;
constexpr int kNode = 4;
constexpr int kLockedRate = 5;
constexpr int kLocalBell = 8;
constexpr int kRemoteBell = 9;
constexpr int kUserName = 10;
constexpr int kSecurityLevel = 15;
constexpr int kSecondsLeft = 18;
constexpr int kGraphics = 20;
constexpr int kPageLength = 21;
constexpr int kErrorCorrecting = 38;
}  // namespace door_sys

enum CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

// A socket has no speed of its own; the port is opened at this one.
constexpr int32_t kRateWithoutSpeed = 38400;
constexpr std::string_view kPageLength = "24";
constexpr std::string_view kGraphicsByEmulation[] = {"NG", "GR", "GR", "RIP", "GR"};

// Accepts digits alone, with blanks around them. The limit of nine digits keeps the value within
// 32 bits, as 999999999 fits and some ten-digit numbers do not.
bool IsNumber(const std::string& text) {
  std::string trimmed = TrimRight(TrimLeft(text));
  return !trimmed.empty() && trimmed.size() <= 9 &&
         trimmed.find_first_not_of("0123456789") == std::string::npos;
}

// Takes line numbers from 1. A line beyond the end reads as empty, so the first two lines can be
// examined before the length of the file is checked.
std::string LineOf(const std::vector<std::string>& lines, int n) {
  return n <= static_cast<int>(lines.size()) ? TrimRight(lines[n - 1]) : std::string();
}

}  // namespace

Door32Reading Door32SysLines(const std::vector<std::string>& lines) {
  Door32Reading r;
  auto line = [&lines](int n) { return LineOf(lines, n); };
  std::string type_text = line(door32::kCommType);
  int32_t type = ParseInteger(type_text);
  // The digit check turns away an empty line, a sign or trailing letters, whatever ParseInteger
  // makes of them.
  if (!IsNumber(type_text) || type < kLocal || type > kTelnet) {
    r.problem = "DOOR32.SYS line 1: comm type \"" + type_text + "\" is not 0, 1 or 2";
    return r;
  }
  std::string handle = TrimLeft(line(door32::kHandle));
  // Local mode has no connection to take over, so its handle may hold anything.
  if (type != kLocal && !IsNumber(handle)) {
    r.problem = "DOOR32.SYS line 2: handle \"" + handle + "\" is not a number";
    return r;
  }
  if (lines.size() < door32::kLines) {
    r.problem = "DOOR32.SYS has " + std::to_string(lines.size()) + " lines, not " +
                std::to_string(door32::kLines);
    return r;
  }
  auto set = [&r](int n, std::string text) { r.lines[n - 1] = std::move(text); };
  set(door_sys::kPort, type == kLocal ? "COM0:" : "COM1:");
  // Printing the parsed number drops blanks and leading zeros: a handle of "007" gives
  // "telnet:fd:7".
  if (type == kTelnet) r.com1_line = "telnet:fd:" + std::to_string(ParseInteger(handle));
  if (type == kSerial) r.com1_line = "fd:" + std::to_string(ParseInteger(handle));
  int32_t baud = ParseInteger(TrimLeft(line(door32::kBaudRate)));
  std::string rate = std::to_string(baud > 0 ? baud : kRateWithoutSpeed);
  set(door_sys::kConnectRate, rate);
  set(door_sys::kLockedRate, rate);
  set(door_sys::kDataBits, "8");
  set(door_sys::kNode, line(door32::kNode));
  set(door_sys::kLocalBell, "Y");
  set(door_sys::kRemoteBell, "Y");
  // Only trailing blanks are gone from the name here, so the test below trims the left side as
  // well before it falls back to the alias.
  std::string name = line(door32::kRealName);
  set(door_sys::kUserName, TrimLeft(name).empty() ? line(door32::kAlias) : name);
  set(door_sys::kSecurityLevel, line(door32::kSecurityLevel));
  // 45 minutes become "2700" seconds. The product is formed in 64 bits because nine digits times
  // 60 can exceed 32 bits. Text that is no number is passed on unchanged.
  std::string minutes = TrimLeft(line(door32::kMinutesLeft));
  set(door_sys::kSecondsLeft, IsNumber(minutes)
                                  ? std::to_string(static_cast<int64_t>(ParseInteger(minutes)) * 60)
                                  : minutes);
  // A number outside the table, such as 5, is treated as plain text.
  int32_t emulation = ParseInteger(TrimLeft(line(door32::kEmulation)));
  bool known = emulation >= 0 && emulation < static_cast<int32_t>(std::size(kGraphicsByEmulation));
  set(door_sys::kGraphics, std::string(kGraphicsByEmulation[known ? emulation : 0]));
  set(door_sys::kPageLength, std::string(kPageLength));
  set(door_sys::kErrorCorrecting, type == kTelnet ? "Y" : "N");
  return r;
}

}  // namespace kit
