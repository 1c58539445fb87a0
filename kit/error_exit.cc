#include "kit/error_exit.h"

#include "kit/door.h"
#include "kit/output.h"

namespace kit {

namespace {

constexpr uint32_t kReportPauseMs = 1000;

// One log entry: "Error Type <code> at: <place>"; an orderly stop is followed by its cause in
// words.
void LogReport(Door& door, const platform::RunTimeError& error) {
  door.LogLine(door.log_tag() + ErrorLogText(error) + error.place().Text());
  std::string_view cause = StopCause(error.code());
  if (!cause.empty()) {
    door.LogLine(door.log_tag() + SessionEndText(cause) + " (Error Type " +
                 std::to_string(error.code()) + ").");
  }
}

void Pause(Door& door) {
  door.host.console->Flush();
  door.host.clock->DelayMs(kReportPauseMs);
}

// Where a handler reports the pending error: the console only, the console and the log, or the
// caller's screen (with the console) and the log.
enum class Reach { kConsole, kConsoleAndLog, kCallerAndLog };

// Reports the pending error, if any, and clears it, so the handlers after this one only clean up.
void ReportPending(Door& door, platform::ExitState& state, Reach reach) {
  if (!state.pending) return;
  platform::RunTimeError error = *state.pending;
  state.pending.reset();
  if (reach == Reach::kCallerAndLog) {
    SendLine(door, ErrorReportText(error));
  } else {
    door.Say(ErrorReportText(error));
  }
  if (reach != Reach::kConsole) LogReport(door, error);
  Pause(door);
}

}  // namespace

std::string_view StopCause(uint16_t code) {
  switch (code) {
    case platform::stop::kInactivity:
      return "inactivity";
    case platform::stop::kCarrierLost:
      return "carrier lost";
    case platform::stop::kTerminated:
      return "ended by a signal";
    default:
      return {};
  }
}

std::string SessionEndText(std::string_view cause) {
  return "Session ended: " + std::string(cause);
}

std::string ErrorReportText(const platform::RunTimeError& error) {
  return "Error Type " + std::to_string(error.code()) + " at " + error.place().Text();
}

std::string ErrorLogText(const platform::RunTimeError& error) {
  return "Error Type " + std::to_string(error.code()) + " at: ";
}

void InstallUtilitiesExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportPending(door, state, Reach::kConsole);
    state.exit_code = door.ExitCode();
    door.host.console->Flush();
  });
}

void InstallLogExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportPending(door, state, Reach::kConsoleAndLog);
    door.log.CloseLog();
    state.exit_code = 0;
  });
}

void InstallPortExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportPending(door, state, Reach::kConsoleAndLog);
    if (door.port->PortIsOpen()) door.port->CloseDoorPort();
    state.exit_code = door.session_exit_code();
  });
}

// The prompt file unit's handler acts only for errors during start-up, before the door's own
// handler exists; both report where the caller sees it.
void InstallPromptFileExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportPending(door, state, Reach::kCallerAndLog);
    state.exit_code = door.session_exit_code();
  });
}

void InstallDoorExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportPending(door, state, Reach::kCallerAndLog);
    state.exit_code = door.session_exit_code();
  });
}

}  // namespace kit
