#ifndef PLATFORM_EXIT_CHAIN_H_
#define PLATFORM_EXIT_CHAIN_H_

#include <functional>
#include <optional>
#include <vector>

#include "platform/run_time_error.h"

namespace platform {

// What the exit handlers pass along: the pending error (reported by the first handler that finds
// it, then cleared) and the exit code the process will end with.
struct ExitState {
  std::optional<RunTimeError> pending;
  int exit_code = 0;
};

// Handlers installed in order run in reverse on every way out of the program, each once.
class ExitChain {
 public:
  using Handler = std::function<void(ExitState&)>;
  void Install(Handler handler) { handlers_.push_back(std::move(handler)); }
  // Runs every handler, newest first. A handler that throws a run-time error leaves it pending
  // for the ones after it. Returns the final exit code.
  int Run(ExitState state);
  size_t size() const { return handlers_.size(); }

 private:
  std::vector<Handler> handlers_;
};

// SIGTERM, SIGHUP, SIGINT and SIGXFSZ are recorded when they arrive and raised as a run-time
// error at the next wait (kCarrierLost for a hang-up, kTerminated for the others), so a file
// being written is always finished first.
void CatchTerminationSignals();
void ThrowIfTerminationRequested();
// For tests: as if the signal had arrived.
void RequestTermination(int signal_number);
// The termination signal recorded and not yet raised, or 0 (a child program being waited for
// gets it passed on).
int PendingTerminationSignal();

// While one is alive, a recorded SIGTERM or SIGHUP stays recorded instead of being raised, for
// a step that must finish once begun (recording a sale the payment door has taken); the first
// wait after the last one ends raises it.
class TerminationDeferred {
 public:
  TerminationDeferred();
  ~TerminationDeferred();
  TerminationDeferred(const TerminationDeferred&) = delete;
  TerminationDeferred& operator=(const TerminationDeferred&) = delete;
};

}  // namespace platform

#endif  // PLATFORM_EXIT_CHAIN_H_
