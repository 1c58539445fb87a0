// The SysOp's control center.
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "pc/host_machine.h"
#include "platform/core_dumps.h"
#include "platform/host.h"
#include "platform/program_info.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/zmodem_uploader.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pyxsysop [/I] [/D] [/F] [/L] [/P<n>]   (parameter 2 names the config file)\n"
    "\n"
    "The SysOp's control center, run in the door directory.\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

}  // namespace

int main(int argc, char** argv) {
  // The merchant's account and the packed transactions never end up in a core file.
  platform::ForbidCoreDumps();
  if (platform::AnswerInfoRequest(argc, argv, "pyxsysop", kUsage)) return 0;
  platform::Host host;
  platform::Platform& p = host.platform();
  std::unique_ptr<pc::Machine> machine = pc::MachineOnHost(host);
  comm::CommKit comm(*machine, *p.clock);
  std::unique_ptr<sysop::Uploader> uploader = sysop::MakeZmodemUploader(*p.files);
  sysop::ControlCenter center(p, comm, *uploader);
  return sysop::RunControlCenter(center, std::vector<std::string>(argv + 1, argv + argc));
}
