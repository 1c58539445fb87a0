#ifndef PLATFORM_PROCESS_H_
#define PLATFORM_PROCESS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Environment;
class FileSystem;

// How a child program ended, as DOS reports it.
struct RunResult {
  // DOS's error code of the run: 0, 2 (program not found), 5 (access denied), 8 (not enough
  // memory), 1 (a command tail the built-in interpreter cannot run). A child that was not
  // started has a non-zero code and exit_code 0.
  uint16_t dos_error = 0;
  // The exit code in DOS form: the program's code in the low byte, the kind of ending in the
  // high byte (0 normal; a program ended by a signal is never a normal ending).
  uint16_t exit_code = 0;

  bool operator==(const RunResult&) const = default;
};

// Kinds of ending in the high byte of RunResult::exit_code.
namespace ending {
constexpr uint16_t kNormal = 0x0000;
constexpr uint16_t kBreak = 0x0100;  // ended by a signal (interrupted, killed)
}  // namespace ending

// Runs child programs. The child inherits the descriptors the program left open for it (the
// caller's line) and the terminal; the files it creates are owner-only. While a child runs the
// parent does nothing else: no input is taken from any line, so the child alone talks to the
// caller.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs a program (a DOS path, or a name found along PATH and in the current directory, letter
  // case ignored) with a command tail, which is split at blanks into the child's parameters.
  virtual RunResult Run(std::string_view program, std::string_view command_tail) = 0;
  // Runs the command interpreter named by COMSPEC with the command tail; when COMSPEC is unset,
  // the built-in interpreter (see RunBuiltInInterpreter) takes tails of the form "/C FILE.BAT".
  virtual RunResult RunCommandInterpreter(std::string_view command_tail) = 0;
  // Free memory in bytes, as the host reports it.
  virtual uint64_t FreeMemory() = 0;
  // Whether Run would find the program (looked for as Run looks): 0, or DOS's error for it
  // (2 not found, 5 found but not runnable).
  virtual uint16_t Locate(std::string_view program) = 0;
};

// The built-in command interpreter's batch runner: skips "@ECHO OFF" (and empty lines), runs
// each other line as a program and a command tail through runner.Run, never through a shell,
// and ends with the result of the last command.
// A batch file that cannot be opened gives its open error (2 when it is missing); a batch file
// without commands gives a clean result.
RunResult RunBatchFile(ProcessRunner& runner, FileSystem& files, std::string_view batch_path);

// The built-in command interpreter: the tail is "/C" (any letter case, blanks after it optional)
// and a command line. A command naming a ".BAT" file runs that batch file (RunBatchFile); any
// other command runs as a program and its tail through runner.Run. A tail without "/C" would
// ask for an interactive interpreter, which there is none of: dos::kInvalidFunction (1).
RunResult RunBuiltInInterpreter(ProcessRunner& runner, FileSystem& files,
                                std::string_view command_tail);

// A command tail split at runs of blanks (spaces, tabs) into parameters; no quoting, as in DOS.
std::vector<std::string> SplitCommandTail(std::string_view command_tail);

// The host's runner: fork and exec, waiting for the child with the parent idle.
std::unique_ptr<ProcessRunner> MakeHostProcessRunner(FileSystem& files, const Environment& env);

// A runner for tests: records each run and answers with scripted results. A run of the command
// interpreter is recorded as a call of the program "COMSPEC" with the tail.
class RecordingProcessRunner : public ProcessRunner {
 public:
  struct Call {
    std::string program;
    std::string command_tail;
  };
  RunResult Run(std::string_view program, std::string_view command_tail) override;
  RunResult RunCommandInterpreter(std::string_view command_tail) override;
  uint64_t FreeMemory() override { return free_memory; }
  uint16_t Locate(std::string_view) override { return locate_error; }

  std::vector<Call> calls;
  std::vector<RunResult> results;  // answered in order; a default result when they run out
  uint64_t free_memory = 512 * 1024;
  uint16_t locate_error = 0;  // what Locate answers for every program
  // Called on each run, before it answers (a test can look at the hand-off files there).
  std::function<void(const Call&)> on_run;
};

}  // namespace platform

#endif  // PLATFORM_PROCESS_H_
