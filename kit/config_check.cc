/*
 * Gathers findings about a door's setup in one list and turns that list into a report and an exit
 * code. The checks append to lines_ through Ok or Problem, and a non-empty problem text is the
 * mark of failure that Report and exit_code both go by. RunConfigCheck builds the host objects,
 * records the user, runs the program's own checks and prints the result. A program has to read its
 * settings through CheckConfigFile before it passes values from them to the other checks.
 */
#include "kit/config_check.h"

#include <memory>

#include "kit/day_file_name.h"
#include "kit/prompt_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/host_access.h"
#include "platform/line_kinds.h"
#include "platform/program_search.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

constexpr int kComPorts = 8;
constexpr std::string_view kOkText = "OK";
constexpr std::string_view kPassedLine = "Everything checked is usable.\n";
constexpr std::string_view kFailedLine = "Mend the lines above before the doors run.\n";

}  // namespace

// The three objects are held by reference, so they must outlive the check.
ConfigCheck::ConfigCheck(platform::FileSystem& files, const platform::Environment& env,
                         platform::Clock& clock)
    : files_(files), env_(env), clock_(clock) {}

void ConfigCheck::Ok(std::string_view item, std::string_view detail) {
  lines_.push_back(CheckedItem{std::string(item), {}, std::string(detail)});
}

// The text must not be empty: Report and exit_code would take such a line for a pass.
void ConfigCheck::Problem(std::string_view item, std::string problem) {
  lines_.push_back(CheckedItem{std::string(item), std::move(problem), {}});
}

bool ConfigCheck::CheckConfigFile(std::string_view parameter2, const SettingSink& sink) {
  std::string item = "configuration file";
  ConfigSource source = ChooseConfigFile(files_, parameter2);
  // A named file that is missing is a problem, yet the default is still read, so that later checks
  // work on the settings the doors would use. The Ok at the end is then left out; if the default
  // cannot be read either, the item gets a second problem line.
  if (!parameter2.empty() && !source.from_command_line) {
    Problem(item, std::string(parameter2) + " not found (the doors would read " +
                      std::string(kDefaultConfigFile) + " instead)");
  }
  try {
    ReadConfigFile(files_, source.file_name, sink);
  } catch (const platform::RunTimeError& error) {
    Problem(item, source.file_name + " cannot be read: " + platform::DosErrorText(error.code()));
    return false;
  }
  if (parameter2.empty() || source.from_command_line) Ok(item, source.file_name);
  return true;
}

void ConfigCheck::CheckPromptFile() {
  std::string item(kPromptFileName);
  PromptFile prompts;
  // Testing for the file first lets a missing one, which can be built, be told apart from one this
  // user cannot open.
  if (!files_.Exists(kPromptFileName)) {
    Problem(item, "missing (build it: pyxdat build pyxdat.txt PYX.DAT)");
    return;
  }
  if (!prompts.Open(files_)) {
    Problem(item, "cannot be read by this user");
    return;
  }
  // An error thrown while the records are examined becomes the damage text, so Close is still
  // reached and the item still gets its one line.
  std::string damage;
  try {
    damage = prompts.Damage(kPromptRecordsUsed);
  } catch (const platform::RunTimeError& error) {
    damage = "cannot be read: " + platform::DosErrorText(error.code());
  }
  prompts.Close();
  if (damage.empty()) {
    Ok(item);
  } else {
    Problem(item, damage);
  }
}

void ConfigCheck::CheckMerchantCode(std::string_view key, std::string_view code) {
  if (code.empty()) {
    Problem(key, "not set (5 letters or digits)");
  } else if (!IsMerchantCode(code)) {
    Problem(key, "\"" + std::string(code) + "\" is not 5 letters or digits");
  } else {
    Ok(key, code);
  }
}

void ConfigCheck::CheckDayFile(std::string_view what, std::string_view code,
                               std::string_view extension) {
  std::string item = "today's " + std::string(what);
  if (!IsMerchantCode(code)) {
    Problem(item, "no usable merchant code to name it");
    return;
  }
  // The directory is tested before the file, so one that refuses new files is reported even when
  // today's file already exists and can be written.
  std::string directory = files_.HostPath(".");
  std::string problem = platform::AccessProblem(directory, platform::Want::kWrite);
  if (!problem.empty()) {
    Problem(item, "the door directory " + directory + " cannot take new files for user " +
                      platform::RunningUserName() + ": " + problem);
    return;
  }
  std::string name = DayFileName(files_, clock_.Now(), code) + std::string(extension);
  if (!files_.Exists(name)) {
    Ok(item, name + " will be created");
    return;
  }
  problem = platform::AccessProblem(files_.HostPath(name), platform::Want::kReadWrite);
  if (!problem.empty()) {
    Problem(item,
            name + " cannot be written by user " + platform::RunningUserName() + ": " + problem);
    return;
  }
  Ok(item, name);
}

void ConfigCheck::CheckExistingFiles(std::string_view what,
                                     const std::vector<std::string>& patterns) {
  std::vector<std::string> refused;
  for (const std::string& pattern : patterns) {
    std::vector<platform::DirEntry> entries;
    uint16_t error =
        files_.Find(pattern, platform::attr::kReadOnly | platform::attr::kArchive, &entries);
    // A pattern whose search returns an error adds nothing, and an item with no refused file ends
    // as OK; logs need not exist yet.
    if (error != platform::dos::kOk) continue;
    for (const platform::DirEntry& entry : entries) {
      std::string problem =
          platform::AccessProblem(files_.HostPath(entry.name), platform::Want::kWrite);
      if (!problem.empty()) refused.push_back(entry.name + " (" + problem + ")");
    }
  }
  if (refused.empty()) {
    Ok(what);
    return;
  }
  std::string list;
  // The separator is chosen before the name is appended, so the first name gets none: "A (x), B
  // (y)".
  for (const std::string& name : refused) list += (list.empty() ? "" : ", ") + name;
  Problem(what, "cannot be written by user " + platform::RunningUserName() + ": " + list);
}

// Returns the path found, or an empty string with *problem filled in; *problem is left alone on
// success. A name holding a backslash, slash or colon counts as a path, so its message does not
// speak of PATH.
std::string ConfigCheck::FindProgram(std::string_view name, std::string* problem) {
  platform::FoundProgram found = platform::FindProgram(files_, env_, name);
  if (found.error == platform::dos::kOk) return found.path;
  if (found.error == platform::dos::kAccessDenied) {
    *problem = found.refused + " cannot be run by user " + platform::RunningUserName() + ": " +
               platform::AccessProblem(found.refused, platform::Want::kRun);
  } else if (name.find_first_of("\\/:") != std::string_view::npos) {
    *problem = std::string(name) + " not found";
  } else {
    *problem = std::string(name) + " not found in the door directory or along PATH";
  }
  return {};
}

void ConfigCheck::CheckProgram(std::string_view item, std::string_view command) {
  // Without a space, find gives npos and substr takes the whole command. "PAYDOOR.EXE /X" gives
  // "PAYDOOR.EXE"; an empty command, or one that starts with a space, gives an empty program and
  // is reported as not set.
  std::string program(command.substr(0, command.find(' ')));
  if (program.empty()) {
    Problem(item, "not set");
    return;
  }
  std::string problem;
  std::string found = FindProgram(program, &problem);
  if (found.empty()) {
    Problem(item, problem);
  } else {
    Ok(item, found);
  }
}

void ConfigCheck::CheckLine(int com_number) {
  std::string item = "COM" + std::to_string(com_number);
  std::optional<std::string> value = env_.Get(item);
  platform::LineName name;
  std::string problem;
  if (!platform::ParseLineName(com_number, value, &name, &problem)) {
    Problem(item, problem);
    return;
  }
  std::string shown = platform::LineNameText(name);
  // Only a serial device has its path tested for access. Other kinds are accepted here once their
  // value parses, as with "telnet:fd:5".
  if (name.kind == platform::LineName::Kind::kSerialDevice) {
    problem = platform::AccessProblem(name.path, platform::Want::kReadWrite);
    if (!problem.empty()) {
      Problem(item, name.path + " cannot be opened by user " + platform::RunningUserName() + ": " +
                        problem);
      return;
    }
  }
  Ok(item, shown);
}

void ConfigCheck::CheckSetLines() {
  bool any = false;
  for (int com = 1; com <= kComPorts; ++com) {
    // Unset ports are skipped because CheckLine would take each for its default serial device and
    // report on hardware nobody asked for.
    if (!env_.Get("COM" + std::to_string(com))) continue;
    any = true;
    CheckLine(com);
  }
  if (!any) Ok("caller's line", "no COMn set: a DOOR32.SYS socket, or the serial devices");
}

std::string ConfigCheck::Report() const {
  std::string report;
  for (const CheckedItem& line : lines_) {
    report += line.item + ": ";
    if (!line.problem.empty()) {
      report += line.problem;
    } else {
      report += kOkText;
      if (!line.detail.empty()) report += " (" + line.detail + ")";
    }
    report += "\n";
  }
  report += exit_code() == kCheckPassed ? kPassedLine : kFailedLine;
  return report;
}

int ConfigCheck::exit_code() const {
  for (const CheckedItem& line : lines_) {
    if (!line.problem.empty()) return kCheckFailed;
  }
  return kCheckPassed;
}

// A bad code gives two problem lines, one for the code and one for the day file that cannot be
// named without it. The configuration must already have been read, since code is passed in as a
// value.
void CheckPaymentDoor(ConfigCheck& check, std::string_view code_key, std::string_view code,
                      std::string_view day_file, std::string_view extension) {
  check.CheckPromptFile();
  check.CheckMerchantCode(code_key, code);
  check.CheckDayFile(day_file, code, extension);
  check.CheckExistingFiles("activity logs", {std::string(kActivityLogPattern)});
  check.CheckSetLines();
}

// The count is tested first so that argv[1] is read only when it is there; comparing with a
// string_view compares the text, not the pointers.
bool AsksForCheck(int argc, char** argv) { return argc >= 2 && argv[1] == kCheckOption; }

int RunConfigCheck(int argc, char** argv, const ProgramChecks& checks) {
  platform::Environment env = platform::Environment::FromHost();
  platform::PosixFileSystem files(".", platform::DriveMapFromEnvironment(env));
  platform::HostClock clock;
  // The check keeps references to files, env and clock, which as locals of this function live
  // until the exit code is returned.
  ConfigCheck check(files, env, clock);
  std::string user = platform::RunningUserName();
  // Running as the superuser is recorded as a problem, so the exit code is kCheckFailed even when
  // all the other items pass. The remaining checks still run and are reported.
  if (platform::RunsAsSuperuser()) {
    check.Problem("user " + user,
                  "the superuser passes every permission check; run the check (and the doors) "
                  "as the BBS's own user");
  } else {
    check.Ok("user " + user, files.HostPath("."));
  }
  checks(check, argc >= 3 ? std::string_view(argv[2]) : std::string_view());
  platform::WriteToStandardOutput(check.Report());
  return check.exit_code();
}

}  // namespace kit
