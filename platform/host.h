#ifndef PLATFORM_HOST_H_
#define PLATFORM_HOST_H_

#include <array>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line_modem.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace platform {

class Line;

// The real host a program runs on: the system clock, the files of the current directory, the
// terminal (when standard output is one and is not the caller's line), the environment and
// a runner of child programs.
class Host {
 public:
  Host();
  ~Host();
  Platform& platform() { return platform_; }
  Environment& env() { return env_; }
  // Opens the line behind COMn (1..8) as the environment names it, for the emulated PC that owns
  // it; why it failed or fails later is what Platform::line_problem answers.
  std::unique_ptr<Line> OpenComLine(int com);

 private:
  Environment env_;
  HostClock clock_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<ProcessRunner> processes_;
  // The lines opened behind COM1..COM8 (owned by the emulated PC) and why those that failed
  // did.
  std::array<Line*, 9> lines_{};
  std::array<std::string, 9> line_problems_;
  DialDirectory dial_directory_;
  Platform platform_;
};

// A keyboard with no keys, for a console without a terminal.
class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  bool Present() const override { return false; }
};

}  // namespace platform

#endif  // PLATFORM_HOST_H_
