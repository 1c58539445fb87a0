// The SysOp's control center.
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "kit/config_check.h"
#include "pc/host_machine.h"
#include "platform/core_dumps.h"
#include "platform/host.h"
#include "platform/program_info.h"
#include "platform/sftp_libssh.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/installation_check.h"
#include "pyxsysop/zmodem_uploader.h"

namespace {

// Stops at the heading because main appends ExitCodeTable() to it.
constexpr std::string_view kUsage =
    "usage: pyxsysop [/I] [/D] [/F] [/L] [/P<n>] [config file]\n"
    "\n"
    "The SysOp's control center, run in the door directory (parameters start with / or -, any\n"
    "letter case; the second parameter, when given, names the configuration file).\n"
    "  /P<n>        close out unattended with modem entry n (the n-th MODEM= line), no menu\n"
    "  /L           close out the paperless files (.CLV) instead of the paper checks (.DBF)\n"
    "  /I           ignore the carrier line (a line without carrier detect)\n"
    "  /D           drive the port through the DigiBoard layer\n"
    "  /F           drive the port through the FOSSIL layer\n"
    "  --check      check the installation (configuration, merchant codes, archiver, lines)\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Exit codes:\n";

}  // namespace

int main(int argc, char** argv) {
  // The merchant's account and the packed transactions never end up in a core file.
  platform::ForbidCoreDumps();
  std::string usage = std::string(kUsage) + pyxsysop::ExitCodeTable();
  // Information requests and the check are answered before the host, the machine and the uploader
  // are built, so neither needs them.
  if (platform::AnswerInfoRequest(argc, argv, "pyxsysop", usage)) return 0;
  if (kit::AsksForCheck(argc, argv)) {
    return kit::RunConfigCheck(argc, argv, pyxsysop::CheckInstallation);
  }
  // The order of these declarations matters: each object is handed references to earlier ones, and
  // destruction runs backwards, so the center goes first while the clock, the files, the uploader
  // and the connector still exist.
  platform::Host host;
  platform::Platform& p = host.platform();
  std::unique_ptr<pc::Machine> machine = pc::MachineOnHost(host);
  comm::CommKit comm(*machine, *p.clock);
  std::unique_ptr<pyxsysop::Uploader> uploader = pyxsysop::MakeZmodemUploader(*p.files);
  std::unique_ptr<platform::SftpConnector> sftp = platform::MakeLibsshSftpConnector();
  pyxsysop::ControlCenter center(p, comm, *uploader);
  // The center gets a plain pointer and the connector stays owned here. It has to be set before
  // the run, since SftpTargetOfSettings ends the program when it finds none.
  center.set_sftp(sftp.get());
  return pyxsysop::RunControlCenter(center, std::vector<std::string>(argv + 1, argv + argc));
}
