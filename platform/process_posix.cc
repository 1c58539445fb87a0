// Child programs on a POSIX host: found the way DOS finds them (FindProgram), started by fork
// and exec (never through a shell) and waited for with the parent idle. A child ends when the
// parent dies under it.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/letter_case.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/terminal.h"

extern char** environ;

namespace platform {

namespace {

// Reported when the host does not say how much memory is free.
constexpr uint64_t kDefaultFreeMemory = 64ull * 1024 * 1024;
constexpr const char* kMemInfoPath = "/proc/meminfo";
constexpr std::string_view kMemAvailable = "MemAvailable:";

// The child's environment: the program's variables, each under the host's spelling of its name
// when the host has one (the program's copy keeps names in capitals only).
std::vector<std::string> ChildEnvironment(const Environment& env) {
  std::vector<std::string> out;
  for (const auto& [upper, value] : env.all()) {
    std::string name = upper;
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      size_t eq = entry.find('=');
      if (eq != std::string_view::npos && EqualsIgnoringCase(entry.substr(0, eq), upper)) {
        name = std::string(entry.substr(0, eq));
        break;
      }
    }
    out.push_back(name + "=" + value);
  }
  return out;
}

std::vector<char*> PointersOf(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

uint16_t DosErrorOfSpawn(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return dos::kFileNotFound;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ETXTBSY:
    case EISDIR:
      return dos::kAccessDenied;
    default:
      return dos::kNotEnoughMemory;
  }
}

// DOS form of a wait status: a normal end carries the program's code; an end by a signal
// carries the signal number under the break kind, so it never reads as a normal end.
uint16_t DosExitCode(int status) {
  if (WIFEXITED(status)) return ending::kNormal | (WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) return ending::kBreak | (WTERMSIG(status) & 0xFF);
  return ending::kBreak;
}

// Keyboard signals go to the child alone while it runs, as a DOS parent never saw them.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~KeyboardSignalsIgnored() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction saved_int_;
  struct sigaction saved_quit_;
};

// SIGTERM, SIGHUP and SIGCHLD held back while a child is waited for and taken one at a time,
// so none slips in between looking for a termination and going to sleep. A termination taken
// is recorded as its handler would have.
class EndingSignalsWaitedFor {
 public:
  EndingSignalsWaitedFor() {
    sigemptyset(&set_);
    for (int sig : {SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set_, sig);
    sigprocmask(SIG_BLOCK, &set_, &saved_);
  }
  ~EndingSignalsWaitedFor() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsWaitedFor(const EndingSignalsWaitedFor&) = delete;
  EndingSignalsWaitedFor& operator=(const EndingSignalsWaitedFor&) = delete;

  // Sleeps until one of the signals arrives (a child's end among them), or a second passed.
  void Next() {
    timespec second{1, 0};
    int sig = sigtimedwait(&set_, nullptr, &second);
    if (sig == SIGTERM || sig == SIGHUP) RequestTermination(sig);
  }

 private:
  sigset_t set_;
  sigset_t saved_;
};

// What a child writes holds transactions (the archiver's archives carry account numbers): its
// new files are owner-only, like the program's own.
constexpr mode_t kChildFileMask = 077;

// Every signal held back, from before the fork until the parent is waiting or the child has
// made its signal handling its own, so no handler of this program runs in the child.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// The signal a child gets when this program dies under it (kill -9 of the order door while the
// payment door runs): the child's orderly end, so it never takes a payment nobody records.
constexpr int kParentDeathSignal = SIGTERM;

// In the forked child, before the exec; only async-signal-safe calls. Gives the child default
// handling of every signal this program handles and of those it ignores for its own sake (an
// ignored signal would stay ignored across exec), ties the child's life to the parent's, and
// ends the child at once when the parent died before that took hold, and makes its new files
// owner-only. Returns only on a
// failure of the exec, with its errno.
[[noreturn]] void ExecChild(pid_t parent, const char* path, char* const* argv, char* const* envp,
                            int report_fd) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0) continue;
    bool ignored = current.sa_handler == SIG_IGN && !(current.sa_flags & SA_SIGINFO);
    bool own_ignore = sig == SIGINT || sig == SIGQUIT || sig == SIGPIPE || sig == SIGCHLD;
    if (ignored && !own_ignore) continue;
    signal(sig, SIG_DFL);
  }
  if (prctl(PR_SET_PDEATHSIG, kParentDeathSignal) != 0 || getppid() != parent) _exit(127);
  umask(kChildFileMask);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  execve(path, argv, envp);
  int error = errno;
  ssize_t written = write(report_fd, &error, sizeof error);
  (void)written;
  _exit(127);
}

// Starts the program as a child; 0 or the errno of the failed start.
int StartChild(const std::string& path, char* const* argv, char* const* envp, pid_t* pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t parent = getpid();
  int fork_error = 0;
  {
    AllSignalsBlocked blocked;
    *pid = fork();
    if (*pid == 0) ExecChild(parent, path.c_str(), argv, envp, report[1]);
    if (*pid < 0) fork_error = errno;
  }
  close(report[1]);
  if (*pid < 0) {
    close(report[0]);
    return fork_error;
  }
  // The report pipe closes at the exec; an errno on it means the exec failed.
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got != static_cast<ssize_t>(sizeof exec_error)) return 0;
  int status;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exec_error;
}

class PosixProcessRunner : public ProcessRunner {
 public:
  PosixProcessRunner(FileSystem& files, const Environment& env) : files_(files), env_(env) {}

  RunResult Run(std::string_view program, std::string_view command_tail) override {
    FoundProgram found = FindProgram(files_, env_, program);
    if (found.error != dos::kOk) return RunResult{found.error, 0};

    std::vector<std::string> args{found.path};
    for (std::string& word : SplitCommandTail(command_tail)) args.push_back(std::move(word));
    std::vector<std::string> vars = ChildEnvironment(env_);
    std::vector<char*> argv = PointersOf(args);
    std::vector<char*> envp = PointersOf(vars);

    KeyboardSignalsIgnored keyboard_signals;
    pid_t pid = 0;
    int error = StartChild(found.path, argv.data(), envp.data(), &pid);
    if (error != 0) return RunResult{DosErrorOfSpawn(error), 0};
    uint16_t exit_code = WaitFor(pid);
    // The wait takes the child's SIGCHLD itself, so the terminal's handler never sees it: the
    // child may have drawn on the same screen, which is painted whole again.
    RequestTerminalRepaint();
    return RunResult{dos::kOk, exit_code};
  }

  RunResult RunCommandInterpreter(std::string_view command_tail) override {
    std::optional<std::string> comspec = env_.Get("COMSPEC");
    if (comspec && !comspec->empty()) return Run(*comspec, command_tail);
    return RunBuiltInInterpreter(*this, files_, command_tail);
  }

  uint16_t Locate(std::string_view program) override {
    return FindProgram(files_, env_, program).error;
  }

  uint64_t FreeMemory() override {
    std::ifstream in(kMemInfoPath);
    std::string key;
    uint64_t kilobytes = 0;
    while (in >> key >> kilobytes) {
      if (key == kMemAvailable) return kilobytes * 1024;
      in.ignore(256, '\n');
    }
    return kDefaultFreeMemory;
  }

 private:
  // Blocks until the child ends and gives its DOS exit code. Nothing else happens meanwhile:
  // no clock, no line is read. A SIGTERM or SIGHUP for this program, before or during the
  // wait, is passed on to the child, so it ends (and finishes what it stores) first; the signal
  // stays recorded for this program. A child that cannot be waited for did not end normally.
  static uint16_t WaitFor(pid_t pid) {
    EndingSignalsWaitedFor waited;
    int forwarded = 0;
    for (;;) {
      int pending = PendingTerminationSignal();
      if (pending != 0 && pending != forwarded) {
        kill(pid, pending);
        forwarded = pending;
      }
      int status = 0;
      pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid) return DosExitCode(status);
      if (ended < 0 && errno != EINTR) return ending::kBreak;
      waited.Next();
    }
  }

  FileSystem& files_;
  const Environment& env_;
};

}  // namespace

std::unique_ptr<ProcessRunner> MakeHostProcessRunner(FileSystem& files, const Environment& env) {
  return std::make_unique<PosixProcessRunner>(files, env);
}

}  // namespace platform
