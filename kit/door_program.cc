#include "kit/door_program.h"

#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "kit/door.h"
#include "kit/door_port.h"
#include "pc/host_machine.h"
#include "platform/host.h"
#include "platform/program_info.h"

namespace kit {

namespace {

constexpr std::string_view kDoorUsage =
    " <DOOR.SYS directory | LOCAL> [config file] [/D | /F]\n"
    "\n"
    "A door for a BBS, run with the door directory as the current directory.\n"
    "  parameter 1  the directory holding the drop file DOOR.SYS (empty: the current\n"
    "               directory), or /L, -L or LOCAL for local mode on the console\n"
    "  parameter 2  the configuration file (PYX.CFG when missing or empty)\n"
    "  /D, /F       talk to the caller through the DigiBoard or FOSSIL driver\n"
    "The caller's line is named by the environment variable COMn (see the README).\n"
    "Exit code: 1 when a transaction was stored in this run, else 0.\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "door";
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int RunDoorProgram(int argc, char** argv,
                   const std::function<std::unique_ptr<DoorFlow>(Door&)>& make_flow) {
  std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  if (platform::AnswerInfoRequest(argc, argv, program,
                                  "usage: " + program + std::string(kDoorUsage))) {
    return 0;
  }
  platform::Host host;
  std::unique_ptr<pc::Machine> machine = pc::MachineOnHost(host);
  comm::CommKit comm(*machine, *host.platform().clock);
  Door door(host.platform(), DoorArguments{std::vector<std::string>(argv + 1, argv + argc)});
  door.make_port = [&comm](Door& d) { return std::make_unique<DoorPort>(d, comm, d.port_choice); };
  std::unique_ptr<DoorFlow> flow = make_flow(door);
  return RunDoor(door, *flow);
}

}  // namespace kit
