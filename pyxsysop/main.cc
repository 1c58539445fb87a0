// The SysOp's control center.
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "platform/host.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/uploader.h"

int main(int argc, char** argv) {
  platform::Host host;
  platform::Platform& p = host.platform();
  comm::CommKit comm(*p.machine, *p.clock);
  std::unique_ptr<sysop::Uploader> uploader = sysop::MakeZmodemUploader(*p.files);
  sysop::ControlCenter center(p, comm, *uploader);
  return sysop::RunControlCenter(center, std::vector<std::string>(argv + 1, argv + argc));
}
