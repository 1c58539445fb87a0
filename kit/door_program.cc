/*
 * Puts a real door together on the host machine and runs it to its exit code. Requests for
 * information are answered first, before anything is set up. Otherwise the host, machine,
 * communications kit and door are built in that order, each resting on the ones before it, and
 * RunDoor takes over with the flow from make_flow.
 */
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

// Begins with a space because it is joined to "usage: " and the program's name.
constexpr std::string_view kDoorUsage =
    " <drop-file directory | drop file | LOCAL> [config file] [/D | /F]\n"
    "\n"
    "A door for a BBS, run with the door directory as the current directory.\n"
    "  parameter 1  the directory holding the BBS's drop file, DOOR.SYS or DOOR32.SYS\n"
    "               (empty: the current directory), or the drop file itself\n"
    "               (/srv/bbs/node1/door32.sys), or /L, -L or LOCAL for local mode\n"
    "  parameter 2  the configuration file (PYX.CFG when missing or empty)\n"
    "  /D, /F       talk to the caller through the DigiBoard or FOSSIL driver\n"
    "\n"
    "The caller's line: a DOOR32.SYS of comm type 2 or 1 hands over its socket or handle;\n"
    "otherwise the environment variable COMn names what is behind the port of DOOR.SYS\n"
    "line 1: stdio (the BBS's pty on standard I/O), fd:N, telnet:fd:N, tcp:HOST:PORT,\n"
    "telnet:tcp:HOST:PORT or a serial device path (unset: /dev/ttyS<n-1>).\n"
    "\n"
    "Exit code: 1 when a transaction was stored in this run; 2 when the door could not\n"
    "start (the reason is on standard error and in the log PYXLOG.<node>); else 0.\n"
    "  --check      check the installation as this user, creating nothing (configuration,\n"
    "               merchant code, day file, logs, lines); exit code 2 when a problem is found\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

// Keeps what follows the last slash: "/srv/doors/pay" gives "pay", and a name without a slash
// stays whole. A null argv0 gives "door", since a std::string cannot be made from a null pointer.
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
  // Keep this order of declarations: locals are destroyed in reverse, so the flow and the door
  // with its port go before the kit, the machine and the host they use.
  platform::Host host;
  std::unique_ptr<pc::Machine> machine = pc::MachineOnHost(host);
  comm::CommKit comm(*machine, *host.platform().clock);
  // argv[0] is left out, so the first entry is parameter 1.
  Door door(host.platform(), DoorArguments{std::vector<std::string>(argv + 1, argv + argc)});
  // A factory and not a finished port, because port_choice is settled only during start-up, after
  // the configuration and the drop file are read.
  door.make_port = [&comm](Door& d) { return std::make_unique<DoorPort>(d, comm, d.port_choice); };
  std::unique_ptr<DoorFlow> flow = make_flow(door);
  return RunDoor(door, *flow);
}

}  // namespace kit
