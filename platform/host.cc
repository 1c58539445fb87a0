#include "platform/host.h"

#include <string>

#include "platform/exit_chain.h"
#include "platform/files-posix.h"
#include "platform/line.h"
#include "platform/pc_machine.h"

namespace platform {

bool StdioIsCallerLine(const Environment& env) {
  for (int n = 1; n <= 8; ++n) {
    std::string value = env.GetOr("COM" + std::to_string(n), "");
    if (value == "stdio" || value == "telnet:stdio") return true;
  }
  return false;
}

Host::Host() : env_(Environment::FromHost()) {
  CatchTerminationSignals();
  files_ = std::make_unique<PosixFileSystem>(".", DriveMapFromEnvironment(env_));
  bool terminal = !StdioIsCallerLine(env_);
  console_ = std::make_unique<Console>(terminal ? OpenTerminalDisplay() : nullptr);
  if (terminal) keyboard_ = OpenTerminalKeyboard(clock_);
  if (!keyboard_) keyboard_ = std::make_unique<NoKeyboard>();
  platform_.clock = &clock_;
  platform_.files = files_.get();
  platform_.console = console_.get();
  platform_.keyboard = keyboard_.get();
  platform_.env = &env_;
  processes_ = MakeHostProcessRunner(*files_, env_);
  platform_.processes = processes_.get();
  platform_.dial_directory = &dial_directory_;

  std::string problem;
  MachineDescription description = MachineDescription::FromEnvironment(env_, &problem);
  if (!problem.empty()) platform_.problems.push_back(problem);
  machine_ = std::make_unique<PcMachine>(clock_, std::move(description), [this](int com) {
    std::string why;
    std::unique_ptr<Line> line = OpenLine(com, env_, clock_, &why, &dial_directory_);
    if (!why.empty()) platform_.problems.push_back("COM" + std::to_string(com) + ": " + why);
    return line;
  });
  platform_.machine = machine_.get();
}

Host::~Host() = default;

}  // namespace platform
