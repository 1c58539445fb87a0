#ifndef PLATFORM_FAKE_HOST_H_
#define PLATFORM_FAKE_HOST_H_

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files_posix.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace platform {

// A whole fake host for tests: a virtual clock, real files in a fresh temporary directory
// (removed again at the end), a headless console, injected keys, an empty environment and a
// recording process runner.
class FakeHost {
 public:
  explicit FakeHost(DateTime start = DateTime{1996, 1, 3, 9, 5, 7, 0, 3});
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  Platform& platform() { return platform_; }
  VirtualClock& clock() { return clock_; }
  FileSystem& files() { return *files_; }
  Screen& screen() { return console_.screen(); }
  InjectedKeyboard& keyboard() { return keyboard_; }
  Environment& env() { return env_; }
  RecordingProcessRunner& processes() { return processes_; }
  // What the program reported as failures (standard error on the real host), one per line.
  const std::string& failures() const { return failures_; }
  const std::string& dir() const { return dir_; }

  // Writes a file of the test directory (path relative to it, "/" separated).
  void WriteFile(const std::string& path, const std::string& bytes);
  // The bytes of a file of the test directory; empty when it is missing.
  std::string ReadFile(const std::string& path) const;
  bool FileExists(const std::string& path) const;

 private:
  std::string dir_;
  VirtualClock clock_;
  std::unique_ptr<PosixFileSystem> files_;
  Console console_;
  InjectedKeyboard keyboard_;
  Environment env_;
  RecordingProcessRunner processes_;
  std::string failures_;
  Platform platform_;
};

}  // namespace platform

#endif  // PLATFORM_FAKE_HOST_H_
