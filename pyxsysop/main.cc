// The SysOp's control center.
#include <string>

#include "kit/config.h"
#include "platform/run_time_error.h"
#include "platform/host.h"
#include "platform/program_info.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pyxsysop [/I] [/D] [/F] [/L] [/P<n>]   (parameter 2 names the config file)\n"
    "\n"
    "The SysOp's control center, run in the door directory.\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerInfoRequest(argc, argv, "pyxsysop", kUsage)) return 0;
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
