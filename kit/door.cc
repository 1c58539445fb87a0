/*
 * Implements the parts of the door record that report failures, reset a run and leave the session.
 * Halt and AbortSession return to no caller: they throw, and the exception carries the exit code
 * or the error code up to the code that runs the door.
 */
#include "kit/door.h"

namespace kit {

Door::Door(platform::Platform& h, DoorArguments args)
    : host(h),
      arguments(std::move(args)),
      log(*h.files, *h.clock),
      port(std::make_unique<LocalPort>()) {}

void Door::Say(std::string_view text) {
  platform::Screen& screen = host.console->screen();
  screen.Write(text);
  screen.Write("\r\n");
}

void Door::Warn(std::string_view text) {
  Say(text);
  if (host.report_failure) host.report_failure(text);
}

void Door::ReportFailure(std::string_view text) {
  Warn(text);
  LogLine(text);
  start_up_failed_ = true;
}

void Door::ResetSession() {
  session_exit_code_ = 0;
  session_over_ = false;
  forced_off_ = false;
  gave_up_ = false;
}

// A stored transaction outranks a start-up failure, so code 1 is never replaced by 2.
int Door::ExitCode() const {
  if (session_exit_code_ == 0 && start_up_failed_) return kStartUpFailedExitCode;
  return session_exit_code_;
}

void Halt(int exit_code) { throw ProgramHalt{exit_code}; }

void AbortSession(uint16_t code, platform::SourcePlace where) {
  throw platform::RunTimeError(code, where);
}

}  // namespace kit
