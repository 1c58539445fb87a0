/*
 * Builds a PcMachine on the host's clock, environment and lines; a line is opened when first
 * needed.
 */
#include "pc/host_machine.h"

#include <string>

#include "pc/pc_machine.h"
#include "platform/host.h"

namespace pc {

std::unique_ptr<Machine> MachineOnHost(platform::Host& host) {
  platform::Platform& p = host.platform();
  std::string problem;
  MachineDescription description = MachineDescription::FromEnvironment(*p.env, &problem);
  // A bad setting is reported but does not stop the machine from being built.
  if (!problem.empty()) p.problems.push_back(problem);
  return std::make_unique<PcMachine>(*p.clock, std::move(description),
                                     [&host](int com) { return host.OpenComLine(com); });
}

}  // namespace pc
