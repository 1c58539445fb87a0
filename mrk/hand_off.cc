/*
 * Builds the texts that pass a checkout to the payment door and judges its result. HandOffConfig
 * joins the copied configuration with HandOffSettings, whose lines all go through SettingLine and
 * so through ConfigSafe. PaymentCommandTail names that configuration file, BatchFile wraps the
 * tail in a batch file, and InterpreterCommand runs it. The functions only compute strings and
 * answers; writing files and starting the program is left to the caller, who must use the same
 * node number throughout.
 */
#include "mrk/hand_off.h"

#include <array>

#include "kit/text.h"
#include "mrk/cart.h"
#include "platform/files.h"

namespace mrk {

namespace {

constexpr std::string_view kLineEnd = platform::kDosLineEnd;
constexpr std::string_view kEchoOff = "@ECHO OFF";
// Payment doors that take United States payers only.
constexpr std::array<std::string_view, 2> kUnitedStatesDoors = {"PYX", "PYXPL"};
// The way the program ended shares the value with its exit code, so one comparison checks both;
// code 1 after a break does not match.
constexpr uint16_t kPaidExitCode = platform::ending::kNormal | 1;

std::string Node(uint8_t node) { return std::to_string(node); }

std::string SettingLine(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + ConfigSafe(value) + std::string(kLineEnd);
}

// The program's own name: the last path component without its extension, upper-cased.
std::string ProgramStem(std::string_view command) {
  // Parameters are cut off before the path is searched, or the slash of a switch would pass for a
  // separator: "C:\DOORS\PYX.EXE /F" becomes "C:\DOORS\PYX.EXE", then "PYX.EXE", then "PYX".
  std::string program(command.substr(0, command.find(' ')));
  size_t separator = program.find_last_of("\\/:");
  if (separator != std::string::npos) program.erase(0, separator + 1);
  size_t dot = program.find('.');
  if (dot != std::string::npos) program.erase(dot);
  return kit::UpperCase(program);
}

}  // namespace

std::string HandOffConfigName(uint8_t node) { return "MRKCFG." + Node(node); }
std::string AmountDisplayName(uint8_t node) { return "MRK" + Node(node) + ".BBS"; }
std::string BatchFileName(uint8_t node) { return "PYX!" + Node(node) + ".BAT"; }

std::string ConfigSafe(std::string_view answer) {
  std::string safe;
  for (char c : answer) {
    // Where char is signed, code page bytes above 127 are negative and would fail the test against
    // 32; the cast keeps them.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) safe += c;
  }
  return safe;
}

std::string HandOffSettings(double total, uint8_t node, const CustomerAccount& account) {
  return SettingLine("ForceAmount", FormatAmount(total)) +
         SettingLine("ForceDisp", AmountDisplayName(node)) + SettingLine("TempName", account.name) +
         SettingLine("TempAddr1", account.address1) + SettingLine("TempAddr2", account.address2) +
         SettingLine("TempCity", account.city) + SettingLine("TempState", account.state) +
         SettingLine("TempZip", account.zip) + SettingLine("TempPhone", account.phone) +
         SettingLine("TempCountry", account.country);
}

std::string HandOffConfig(std::string_view copied_config, double total, uint8_t node,
                          const CustomerAccount& account) {
  // The copy ends where the text ends for its readers (an editor's 1Ah): settings behind that
  // mark would never be read, and the payment door would ask the caller for the amount.
  std::string config(copied_config.substr(0, copied_config.find(platform::kEndOfText)));
  // Without a line end, a last line "MRKTITLE=Shop" would run on into "ForceAmount=". An empty
  // copy gets none, so the settings then start the file.
  if (!config.empty() && config.back() != '\n' && config.back() != '\r') config += kLineEnd;
  return config + HandOffSettings(total, node, account);
}

std::string AmountDisplay(std::string_view title, double total) {
  return "@0F@  Total passed from " + std::string(title) + ": @0E@$" + FormatAmount(total) +
         std::string(kLineEnd) + std::string(kLineEnd);
}

std::string PaymentCommandTail(const kit::DoorArguments& arguments, bool config_from_command_line,
                               uint8_t node) {
  std::string tail = arguments.Parameter(1) + " " + HandOffConfigName(node);
  // Parameters count from 1. With "C:\BBS MY.CFG /F" the second is replaced by the hand-off file
  // and passing resumes at 3; with "C:\BBS /F" the second is a switch and must be passed on.
  size_t first_passed = config_from_command_line ? 3 : 2;
  for (size_t n = first_passed; n <= arguments.parameters.size(); ++n) {
    tail += " " + arguments.Parameter(n);
  }
  return tail;
}

std::string BatchFile(std::string_view program, std::string_view command_tail) {
  return std::string(kEchoOff) + std::string(kLineEnd) + std::string(program) + " " +
         std::string(command_tail) + std::string(kLineEnd);
}

std::string InterpreterCommand(uint8_t node) { return "/C " + BatchFileName(node); }

bool PaymentSucceeded(bool started, const platform::RunResult& result) {
  // The exit code counts only if the program was started without a DOS error; otherwise it may be
  // left from something else.
  return started && result.dos_error == 0 && result.exit_code == kPaidExitCode;
}

bool PaymentDoorAsksCountry(std::string_view mrk_program) {
  std::string stem = ProgramStem(mrk_program);
  for (std::string_view door : kUnitedStatesDoors) {
    // The whole stem must match, so PYXPLUS is not taken for PYXPL.
    if (stem == door) return false;
  }
  return true;
}

}  // namespace mrk
