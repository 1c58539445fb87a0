// The SysOp's control center.
#include <string>

#include "kit/config.h"
#include "platform/run_time_error.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  platform::Host host;
  platform::Platform& p = host.platform();
  auto say = [&p](const std::string& text) {
    p.console->screen().Write(text + "\r\n");
  };
  try {
    kit::DoorConfig config = kit::ReadConfig(*p.files, argc > 2 ? argv[2] : "", say);
    (void)config;
  } catch (const platform::RunTimeError& error) {
    say(error.what());
    p.console->Flush();
    return 0;
  }
  p.console->Flush();
  return 0;
}
