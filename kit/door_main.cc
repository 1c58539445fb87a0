/*
 * Runs a door from start-up to its exit code. RunDoor starts the kit, lets the flow start up and
 * enters the main program, whose loop passes keys to the flow and wakes for the session watch. The
 * session is left by exception: ProgramHalt for the normal way out, RunTimeError for the error
 * exit. RunDoor catches both and hands the outcome to the exit chain, which yields the final code.
 */
#include "kit/door_main.h"

#include "kit/config.h"
#include "kit/door.h"
#include "kit/error_exit.h"
#include "kit/local_keys.h"
#include "kit/output.h"
#include "kit/session_watch.h"
#include "kit/status_lines.h"

namespace kit {

namespace {

constexpr std::string_view kNotFound = " not found!";
constexpr std::string_view kNoCarrier = "NO CARRIER";
// Longest wait of the idle loop before it looks at the clock again.
constexpr int64_t kIdleSliceMs = 100;

// Does not return, since Halt throws. The flow gets its last call while the port is still open.
void EndSession(Door& door, DoorFlow& flow) {
  door.LogLine(door.log_tag + door.session.UserName + " exiting.");
  flow.SessionEnding();
  door.port->CloseDoorPort();
  ClearStatusLines(door);
  Halt(door.SessionExitCode);
}

// The flow can end the session itself, or a key or the watch can set one of the three flags.
bool SessionEnded(const Door& door, const DoorFlow& flow) {
  const SessionState& s = door.state;
  return flow.Finished() || s.SessionOver || s.ForcedOff || s.GaveUp;
}

// Milliseconds until the watch is due, so the idle wait wakes for it.
int64_t MsUntilWatch(Door& door) {
  uint32_t now = door.host.clock->BiosTicks();
  uint32_t due = door.state.LastPoll + kPollIntervalTicks;
  // This must come before the subtraction below, which is unsigned and would wrap to a huge wait.
  if (now >= due) return 0;
  // 65536 ticks make an hour, about 54.9 ms each. The added 1 rounds up, so one tick gives 55 ms
  // and the wait does not end just short of the watch; two ticks give 110, cut to 100.
  return std::min<int64_t>(kIdleSliceMs, (due - now) * 3600000LL / 65536 + 1);
}

}  // namespace

// Runs before the log is open, so a missing drop file is shown on the console alone and ends the
// run with code 0.
void ReadDropFile(Door& door) {
  std::string parameter1 = door.arguments.Parameter(1);
  DoorSession& session = door.session;
  if (IsLocalMode(parameter1)) {
    session.DropLines = LocalDropLines();
  } else {
    std::string path = DropFilePath(parameter1);
    if (!door.host.files->Exists(path)) {
      door.Say(path + std::string(kNotFound));
      Halt(0);
    }
    door.Say("Reading DOOR.SYS...");
    session.DropLines = ReadDropLines(*door.host.files, path);
  }
  FillSessionFromLines(session, Timestamp::Of(door.host.clock->Now()));
}

void OpenPromptFile(Door& door) {
  InstallPromptFileExit(door);
  if (!door.prompts.Open(*door.host.files)) {
    std::string message = std::string(kPromptFileName) + std::string(kNotFound);
    door.Say(message);
    door.LogLine(message);
    Halt(door.SessionExitCode);
  }
}

// The order matters: the drop file supplies the node number that names the log, and the log must
// be open before the port is chosen and the prompt file opened, because failures there are logged.
void StartKit(Door& door) {
  InstallUtilitiesExit(door);
  door.SessionExitCode = 0;
  door.config = ReadConfig(*door.host.files, door.arguments.Parameter(2),
                           [&door](const std::string& text) { door.Say(text); });
  ReadDropFile(door);
  InstallLogExit(door);
  door.log.OpenLog(door.session.NodeNumber, [&door](const std::string& text) { door.Say(text); });
  ChoosePort(door);
  OpenPromptFile(door);
}

void RunMainProgram(Door& door, DoorFlow& flow) {
  InstallDoorExit(door);
  StartWatch(door);
  flow.PrepareSession();
  SetStatusLines(door, BuildStatusLine(door, 1), BuildStatusLine(door, 2));
  door.LogLine(door.log_tag + door.session.UserName + " online.");
  door.port->OpenDoorPort();
  // The carrier can be judged only once the port is open. Its absence is told to the local
  // console, then the error exit takes over.
  if (!door.port->CarrierPresent()) {
    door.Say(kNoCarrier);
    AbortSession(platform::stop::kCarrierLost);
  }
  WatchSession(door);
  flow.ShowFirstScreen();
  RunDoorLoop(door, flow);
}

// Handles one event per pass and checks for the end of the session after it, so a key that ends
// the session takes effect at once. The loop condition fails only when the carrier is lost, which
// leads to the error exit below.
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
        // Skipped when the session has ended, so that the way out is not delayed by a wait.
        if (!SessionEnded(door, flow)) door.host.WaitForInput(MsUntilWatch(door));
        break;
    }
    if (SessionEnded(door, flow)) EndSession(door, flow);
  }
  SendText(door, kNoCarrier, {}, LineEnd::kNewLine);
  AbortSession(platform::stop::kCarrierLost);
}

// Exit handlers run for both kinds of exit. Other exceptions are not caught here and would bypass
// the chain.
int RunDoor(Door& door, DoorFlow& flow) {
  platform::ExitState state;
  try {
    StartKit(door);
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
