#include "kit/error_exit.h"

#include "kit/door.h"
#include "kit/output.h"

namespace kit {

namespace {

constexpr uint32_t kReportPauseMs = 1000;

void LogReport(Door& door, const platform::RunTimeError& error) {
  door.LogLine(door.log_tag + ErrorLogText(error));
  door.LogLine(error.place().Text());
}

void Pause(Door& door) {
  door.host.console->Flush();
  door.host.clock->DelayMs(kReportPauseMs);
}

// The door's and the prompt file unit's report: on the caller's screen and the console, then in
// the log.
void ReportToCallerAndLog(Door& door, platform::ExitState& state) {
  if (!state.pending) return;
  platform::RunTimeError error = *state.pending;
  state.pending.reset();
  SendText(door, ErrorReportText(error), {}, LineEnd::kNewLine);
  LogReport(door, error);
  Pause(door);
}

}  // namespace

std::string ErrorReportText(const platform::RunTimeError& error) {
  return "Error Type " + std::to_string(error.code()) + " at " + error.place().Text();
}

std::string ErrorLogText(const platform::RunTimeError& error) {
  return "Error Type " + std::to_string(error.code()) + " at: ";
}

void InstallUtilitiesExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    if (state.pending) {
      platform::RunTimeError error = *state.pending;
      state.pending.reset();
      door.Say(ErrorReportText(error));
      Pause(door);
    }
    state.exit_code = door.SessionExitCode;
    door.host.console->Flush();
  });
}

void InstallLogExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    if (state.pending) {
      platform::RunTimeError error = *state.pending;
      state.pending.reset();
      door.Say(ErrorReportText(error));
      LogReport(door, error);
      Pause(door);
    }
    door.log.CloseLog();
    state.exit_code = 0;
  });
}

void InstallPortExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    if (state.pending) {
      platform::RunTimeError error = *state.pending;
      state.pending.reset();
      door.Say(ErrorReportText(error));
      LogReport(door, error);
      Pause(door);
    }
    if (door.port->PortIsOpen()) door.port->CloseDoorPort();
    state.exit_code = door.SessionExitCode;
  });
}

void InstallPromptFileExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportToCallerAndLog(door, state);
    state.exit_code = door.SessionExitCode;
  });
}

void InstallDoorExit(Door& door) {
  door.exits.Install([&door](platform::ExitState& state) {
    ReportToCallerAndLog(door, state);
    state.exit_code = door.SessionExitCode;
  });
}

}  // namespace kit
