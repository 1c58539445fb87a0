#ifndef PLATFORM_PLATFORM_H_
#define PLATFORM_PLATFORM_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace platform {

class DialDirectory;
class ProcessRunner;

// Everything a program reaches of its host, handed down to the code above the platform layer.
// The host assembly and the test assembly fill it with real or fake parts.
struct Platform {
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  Environment* env = nullptr;
  ProcessRunner* processes = nullptr;       // runs child programs
  DialDirectory* dial_directory = nullptr;  // where a modem: line dials names and numbers
  // What the host could not set up as asked (a line that cannot be opened, a setting it cannot
  // read), for the program's log.
  std::vector<std::string> problems;
  // Why the line behind COMn (1..8) could not be opened or connected (the port then has no
  // carrier); empty when it could, or nothing is known yet. Unset, no line has problems.
  std::function<std::string(int com_number)> line_problem;
  // Tells the operator of a failure in plain words on the host's standard error: a BBS runs
  // its doors where nobody reads the console. Unset, the text goes nowhere else.
  std::function<void(std::string_view)> report_failure;

  // Shows pending console output, then blocks until input may be there or max_ms passed.
  void WaitForInput(int64_t max_ms) {
    console->Flush();
    clock->Idle(max_ms);
  }
};

}  // namespace platform

#endif  // PLATFORM_PLATFORM_H_
