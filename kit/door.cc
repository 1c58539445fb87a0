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
  StartUpFailed = true;
}

int Door::ExitCode() const {
  if (SessionExitCode == 0 && StartUpFailed) return kStartUpFailedExitCode;
  return SessionExitCode;
}

void Halt(int exit_code) { throw ProgramHalt{exit_code}; }

void AbortSession(uint16_t code, platform::SourcePlace where) {
  throw platform::RunTimeError(code, where);
}

}  // namespace kit
