#ifndef PLATFORM_PLATFORM_H_
#define PLATFORM_PLATFORM_H_

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"

#include <string>
#include <vector>

namespace platform {

class DialDirectory;
class Machine;
class ProcessRunner;

// Everything a program reaches of its host, handed down to the code above the platform layer.
// The host assembly and the test assembly fill it with real or fake parts.
struct Platform {
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  Environment* env = nullptr;
  Machine* machine = nullptr;  // the emulated PC behind the communications kit
  ProcessRunner* processes = nullptr;  // runs child programs
  DialDirectory* dial_directory = nullptr;  // where a modem: line dials names and numbers
  // What the host could not set up as asked (a line that cannot be opened, a setting it cannot
  // read), for the program's log.
  std::vector<std::string> problems;

  // Shows pending console output, then blocks until input may be there or max_ms passed.
  void WaitForInput(int64_t max_ms) {
    console->Flush();
    clock->Idle(max_ms);
  }
};

}  // namespace platform

#endif  // PLATFORM_PLATFORM_H_
