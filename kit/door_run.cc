#include "kit/door_run.h"

#include "kit/config.h"
#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door32_sys.h"
#include "kit/door_config.h"
#include "kit/error_exit.h"
#include "kit/local_keys.h"
#include "kit/output.h"
#include "kit/port_choice.h"
#include "kit/session_watch.h"
#include "kit/status_lines.h"
#include "kit/text.h"
#include "kit/written_file_link.h"
#include "platform/files.h"
#include "platform/line.h"

namespace kit {

namespace {

constexpr std::string_view kNotFound = " not found!";
// The port a DOOR32.SYS line is put behind.
constexpr std::string_view kDoor32Com = "COM1";
constexpr std::string_view kNoCarrier = "NO CARRIER";
// The DOOR.SYS line of the node number (a DOOR32.SYS's node is put there too), and the highest
// node whose files keep apart from every other node's.
constexpr int kNodeLine = 4;
constexpr int32_t kMaxNodeNumber = 255;
// What a SysOp checks when a file of the door directory cannot be written.
constexpr std::string_view kCheckAccess =
    ". The door must be able to write it: check the owner and permissions of the file and its "
    "directory, and the free space.";
// DOOR.SYS line 1 of local mode.
constexpr std::string_view kLocalPortLine = "COM0:";

void TakeNormalWayOut(Door& door, DoorFlow& flow) {
  door.LogLine(door.log_tag() + door.session.user_name + " exiting.");
  flow.SessionEnding();
  door.port->CloseDoorPort();
  ClearStatusLines(door);
  Halt(door.session_exit_code());
}

bool SessionEnded(const Door& door, const DoorFlow& flow) {
  return flow.Finished() || door.SessionEnded();
}

// Milliseconds until the watch is due, so the idle wait wakes for it; keys, caller bytes and
// line changes end the wait earlier. Past midnight the tick count starts again below the last
// watch: the wait is then one interval at most.
int64_t MsUntilWatch(Door& door) {
  uint32_t now = door.host.clock->BiosTicks();
  uint32_t due = door.state.last_poll + kPollIntervalTicks;
  if (now >= due) return 0;
  return std::min(due - now, kPollIntervalTicks) * 3600000LL / 65536 + 1;
}

// The drop file's lines, or the end of the program with the reason why they cannot be had.
std::array<std::string, kDropLines> LinesOfDropFile(Door& door, const DropFileLocation& drop,
                                                    std::vector<std::string>* notes) {
  DropFileText text;
  try {
    text = ReadDropFileText(*door.host.files, drop.path);
  } catch (const platform::RunTimeError& error) {
    door.ReportFailure("Cannot read " + drop.path + ": " + platform::DosErrorText(error.code()));
    throw;
  }
  if (!text.problem.empty()) {
    door.ReportFailure(text.problem);
    Halt(0);
  }
  *notes = text.notes;
  if (drop.kind == DropFileKind::kDoorSys) return DoorSysLines(text.lines);
  Door32Reading door32 = Door32SysLines(text.lines);
  if (!door32.problem.empty()) {
    door.ReportFailure(drop.path + ": " + door32.problem);
    Halt(0);
  }
  // The line the BBS handed over, unless the SysOp named COM1's line himself.
  if (!door32.com1_line.empty() && !door.host.env->Get(kDoor32Com).has_value()) {
    door.host.env->Set(std::string(kDoor32Com), door32.com1_line);
  }
  // A local logon on a BBS that runs its doors on standard I/O: the terminal there is the
  // caller's (the console is not drawn on it), so the session talks to it as a line and ends
  // when it hangs up.
  if (door32.lines[0] == kLocalPortLine) {
    if (int com = platform::StdioCallerCom(*door.host.env); com != 0) {
      door32.lines[0] = "COM" + std::to_string(com) + ":";
      notes->push_back(drop.path + ": local logon, shown on COM" + std::to_string(com) +
                       " (the caller's terminal on standard I/O)");
    }
  }
  return door32.lines;
}

}  // namespace

void ReadDropFile(Door& door) {
  std::string parameter1 = door.arguments.Parameter(1);
  DoorSession& session = door.session;
  std::vector<std::string> notes;
  if (IsLocalMode(parameter1)) {
    session.drop_lines = LocalDropLines();
  } else {
    DropFileLocation drop = FindDropFile(*door.host.files, parameter1);
    if (!drop.found) {
      door.ReportFailure(drop.path + std::string(kNotFound));
      Halt(0);
    }
    door.Say(drop.kind == DropFileKind::kDoorSys ? "Reading DOOR.SYS..." : "Reading DOOR32.SYS...");
    session.drop_lines = LinesOfDropFile(door, drop, &notes);
    // The node's files carry its number (PYXLOG.n, RECEIPT.n, ...): a node beyond what they hold
    // apart would share them with another node's caller.
    int32_t node = session.Number(kNodeLine);
    if (node < 0 || node > kMaxNodeNumber) {
      door.ReportFailure(drop.path + ": node " + session.Value(kNodeLine) +
                         " is not a node number from 0 to " + std::to_string(kMaxNodeNumber) + ".");
      Halt(0);
    }
  }
  // Notes made before the drop file was read (the configuration's) stay first.
  std::vector<std::string> earlier = std::move(session.notes);
  FillSessionFromLines(session, Timestamp::Of(door.host.clock->Now()));
  notes.insert(notes.begin(), earlier.begin(), earlier.end());
  session.notes.insert(session.notes.begin(), notes.begin(), notes.end());
}

void OpenPromptFile(Door& door) {
  InstallPromptFileExit(door);
  if (!door.prompts.Open(*door.host.files)) {
    uint16_t error = door.prompts.open_error();
    bool missing = error == platform::dos::kFileNotFound || error == platform::dos::kPathNotFound;
    door.ReportFailure(
        std::string(kPromptFileName) +
        (missing ? std::string(kNotFound) : " cannot be read: " + platform::DosErrorText(error)));
    Halt(door.session_exit_code());
  }
  std::string damage = door.prompts.Damage(kPromptRecordsUsed);
  if (!damage.empty()) {
    door.ReportFailure(damage);
    Halt(door.session_exit_code());
  }
}

void ReadConfiguration(Door& door, DoorFlow& flow) {
  std::string parameter2 = door.arguments.Parameter(2);
  door.config = DoorConfig{};
  SettingSink sink = [&door, &flow](std::string_view key, std::string_view value) {
    ApplySetting(door.config, key, value);
    flow.TakeSetting(key, value);
  };
  try {
    ConfigSource source = ReadConfig(*door.host.files, parameter2, sink,
                                     [&door](const std::string& text) { door.Say(text); });
    door.config.config_file_name = source.file_name;
    door.config.config_from_command_line = source.from_command_line;
  } catch (const platform::RunTimeError& error) {
    door.ReportFailure("Cannot read the configuration file " + std::string(kDefaultConfigFile) +
                       ": " + platform::DosErrorText(error.code()));
    throw;
  }
  if (!parameter2.empty() && !door.config.config_from_command_line &&
      DeviceSwitch(parameter2) == Device::kNone) {
    std::string fallback = parameter2 + std::string(kNotFound) + " Reading " +
                           std::string(kDefaultConfigFile) + " instead.";
    door.Warn(fallback);
    door.session.notes.push_back(fallback);  // for the log, once it is open
  }
}

void RequireMerchantCode(Door& door, std::string_view key, const std::string& code) {
  if (IsMerchantCode(code)) return;
  door.ReportFailure(std::string(key) + "=" + code + " in " + door.config.config_file_name +
                     " is no merchant code: it must be 5 letters or digits.");
  Halt(door.session_exit_code());
}

void RequireWritableDayFile(Door& door, std::string_view file_name,
                            const std::function<void()>& make_ready) {
  try {
    make_ready();
  } catch (const platform::RunTimeError& error) {
    door.ReportFailure("Cannot write the day file " + std::string(file_name) + ": " +
                       platform::DosErrorText(error.code()) + std::string(kCheckAccess));
    throw;
  }
}

void StartKit(Door& door, DoorFlow& flow) {
  InstallUtilitiesExit(door);
  door.ResetSession();
  ReadConfiguration(door, flow);
  ReadDropFile(door);
  InstallLogExit(door);
  RefuseLinkAt(door, LogFileName(door.session.node_number));
  try {
    door.log.OpenLog(door.session.node_number,
                     [&door](const std::string& text) { door.Say(text); });
  } catch (const platform::RunTimeError& error) {
    door.ReportFailure("Cannot open the activity log " + door.log.name() + ": " +
                       platform::DosErrorText(error.code()) + std::string(kCheckAccess));
    throw;
  }
  for (const std::string& note : door.session.notes) door.LogLine(note);
  ChoosePort(door);
  OpenPromptFile(door);
}

void RunMainProgram(Door& door, DoorFlow& flow) {
  InstallDoorExit(door);
  StartWatch(door);
  flow.PrepareSession();
  SetStatusLines(door, BuildStatusLine(door, 1), BuildStatusLine(door, 2));
  door.LogLine(door.log_tag() + door.session.user_name + " online.");
  door.port->OpenDoorPort();
  if (!door.port->CarrierPresent()) {
    door.Say(kNoCarrier);
    AbortSession(platform::stop::kCarrierLost);
  }
  WatchSession(door);
  flow.ShowFirstScreen();
  RunDoorLoop(door, flow);
}

void RunDoorLoop(Door& door, DoorFlow& flow) {
  while (door.port->CarrierPresent()) {
    switch (PollInput(door)) {
      case PollResult::kLocalKey:
        HandleLocalKey(door, flow);
        break;
      case PollResult::kCallerChar:
        NoteActivity(door);
        flow.HandleKey(door.port->ReadCallerChar());
        break;
      case PollResult::kWatchDue:
        WatchSession(door);
        break;
      case PollResult::kNothing:
        if (!SessionEnded(door, flow)) door.host.WaitForInput(MsUntilWatch(door));
        break;
    }
    if (SessionEnded(door, flow)) TakeNormalWayOut(door, flow);
  }
  SendLine(door, kNoCarrier);
  AbortSession(platform::stop::kCarrierLost);
}

int RunDoor(Door& door, DoorFlow& flow) {
  platform::ExitState state;
  try {
    StartKit(door, flow);
    flow.StartUp();
    RunMainProgram(door, flow);
  } catch (const ProgramHalt& halt) {
    state.exit_code = halt.exit_code;
  } catch (const platform::RunTimeError& error) {
    state.pending = error;
  }
  return door.exits.Run(state);
}

}  // namespace kit
