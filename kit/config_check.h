#ifndef KIT_CONFIG_CHECK_H_
#define KIT_CONFIG_CHECK_H_

// The configuration check a SysOp runs as the door's user in the door directory
// ("pyx --check [config file]"): each thing a run needs, one line each, "OK" or the problem in
// plain words. Nothing is created or changed. Each program picks the items that are its own.
//
//   ConfigCheck check(files, env, clock);
//   check.CheckConfigFile(name, SinkInto(settings));
//   check.CheckPromptFile();
//   std::string report = check.Report();  // exit code: check.exit_code()

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/config.h"

namespace platform {
class Clock;
class Environment;
class FileSystem;
}  // namespace platform

namespace kit {

// The option that asks a program for the check instead of a run (its first parameter).
constexpr std::string_view kCheckOption = "--check";

// The exit codes of a check: everything usable, or at least one problem.
constexpr int kCheckPassed = 0;
constexpr int kCheckFailed = 2;

// One line of the check: what was looked at, and why it is not usable (empty: it is).
struct CheckedItem {
  std::string item;
  std::string problem;
  std::string detail;  // shown after "OK" ("OK (/opt/pyx/bin/pyx)")
};

class ConfigCheck {
 public:
  ConfigCheck(platform::FileSystem& files, const platform::Environment& env,
              platform::Clock& clock);

  void Ok(std::string_view item, std::string_view detail = {});
  void Problem(std::string_view item, std::string problem);

  // The configuration file: parameter 2's file, or PYX.CFG. Hands its lines to sink; false
  // when no configuration could be read (the settings are then the defaults).
  bool CheckConfigFile(std::string_view parameter2, const SettingSink& sink);
  // PYX.DAT: present, readable and holding every record the doors use.
  void CheckPromptFile();
  // A merchant code as the key names it: 5 letters or digits.
  void CheckMerchantCode(std::string_view key, std::string_view code);
  // Today's day file of the merchant (extension ".DBF" or ".CLV"): the door directory may take
  // a new file, and today's file, when there is one, may be written by this user.
  void CheckDayFile(std::string_view what, std::string_view code, std::string_view extension);
  // The logs and per-node files already there (the patterns given) may be written by this user.
  void CheckExistingFiles(std::string_view what, const std::vector<std::string>& patterns);
  // A program the run starts (the first word of command): found as it would be (a path as
  // written; a name in the door directory or along PATH, as the run looks) and runnable.
  void CheckProgram(std::string_view item, std::string_view command);
  // The line behind COMn as the environment names it: the value parses, and a serial device
  // exists and may be opened by this user. Unset means the serial device /dev/ttyS<n-1>.
  void CheckLine(int com_number);
  // Every COMn (1-8) the environment sets; "no COMn set" when there is none.
  void CheckSetLines();

  // The lines "ITEM: OK" or "ITEM: problem", then a closing line, each ending in "\n".
  std::string Report() const;
  int exit_code() const;
  const std::vector<CheckedItem>& lines() const { return lines_; }
  platform::FileSystem& files() { return files_; }

 private:
  std::string FindProgram(std::string_view name, std::string* problem);

  platform::FileSystem& files_;
  const platform::Environment& env_;
  platform::Clock& clock_;
  std::vector<CheckedItem> lines_;
};

// A program's own items, after the common start (see RunConfigCheck).
using ProgramChecks = std::function<void(ConfigCheck& check, std::string_view config_name)>;

// The items of a payment door after its configuration was read: PYX.DAT, its merchant code
// (key and value), today's day file (what it is called and its extension), the activity logs
// and the caller's lines.
void CheckPaymentDoor(ConfigCheck& check, std::string_view code_key, std::string_view code,
                      std::string_view day_file, std::string_view extension);

// The activity logs of the doors, one per node.
constexpr std::string_view kActivityLogPattern = "PYXLOG.*";

// True when the first parameter asks for the check.
bool AsksForCheck(int argc, char** argv);

// The check on the real host, in the current directory: the user it runs as, then the
// program's items, handed the configuration file named by the parameter after --check (empty:
// PYX.CFG). Prints the report on standard output and returns the exit code.
int RunConfigCheck(int argc, char** argv, const ProgramChecks& checks);

}  // namespace kit

#endif  // KIT_CONFIG_CHECK_H_
