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

void Halt(int exit_code) { throw ProgramHalt{exit_code}; }

void AbortSession(uint16_t code, platform::SourcePlace where) {
  throw platform::RunTimeError(code, where);
}

}  // namespace kit
