#include "platform/host.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/exit_chain.h"
#include "platform/files_posix.h"
#include "platform/line.h"

namespace platform {

namespace {

// "<program>: <text>" and a line end on standard error, in one write so that lines of several
// programs never mix.
void WriteToStandardError(std::string_view text) {
  std::string line = std::string(program_invocation_short_name) + ": " + std::string(text) + "\n";
  ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;  // nowhere else to report that standard error is gone
}

}  // namespace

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
  // A console drawn on the terminal that standard error shows already says it (and is printed
  // again when the program ends); a line written there would tear the picture.
  bool drawn_on_stderr = !console_->headless() && isatty(STDERR_FILENO) == 1;
  platform_.report_failure = [drawn_on_stderr](std::string_view text) {
    if (!drawn_on_stderr) WriteToStandardError(text);
  };
  processes_ = MakeHostProcessRunner(*files_, env_);
  platform_.processes = processes_.get();
  platform_.dial_directory = &dial_directory_;

  platform_.line_problem = [this](int com) -> std::string {
    if (com < 1 || com >= static_cast<int>(lines_.size())) return {};
    if (!line_problems_[com].empty()) return line_problems_[com];
    return lines_[com] != nullptr ? lines_[com]->Problem() : std::string();
  };
}

Host::~Host() = default;

std::unique_ptr<Line> Host::OpenComLine(int com) {
  std::unique_ptr<Line> line =
      OpenLine(com, env_, clock_, &line_problems_.at(com), &dial_directory_);
  lines_.at(com) = line.get();
  return line;
}

}  // namespace platform
