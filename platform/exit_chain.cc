#include "platform/exit_chain.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<int> g_termination_signal{0};

void OnTerminationSignal(int signal_number) { g_termination_signal.store(signal_number); }

// Set while the handlers run: a second hang-up or SIGTERM then changes nothing, so the error
// is reported once and the clean-up finishes.
bool g_exiting = false;
// How many TerminationDeferred are alive.
int g_deferred = 0;
}  // namespace

int ExitChain::Run(ExitState state) {
  g_exiting = true;
  while (!handlers_.empty()) {
    Handler handler = std::move(handlers_.back());
    handlers_.pop_back();
    try {
      handler(state);
    } catch (const RunTimeError& error) {
      state.pending = error;
    }
  }
  g_exiting = false;
  g_termination_signal.store(0);
  return state.exit_code;
}

void CatchTerminationSignals() {
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // An interrupt and a file grown past the size limit end the door the same orderly way: the
  // write that met the limit fails as a full disk, and the session ends at the next wait.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ}) sigaction(sig, &action, nullptr);
  // A caller's socket that closes under a write must not kill the door.
  signal(SIGPIPE, SIG_IGN);
}

void RequestTermination(int signal_number) { g_termination_signal.store(signal_number); }

int PendingTerminationSignal() { return g_termination_signal.load(); }

TerminationDeferred::TerminationDeferred() { ++g_deferred; }
TerminationDeferred::~TerminationDeferred() { --g_deferred; }

void ThrowIfTerminationRequested() {
  if (g_exiting || g_deferred > 0) return;
  int signal_number = g_termination_signal.exchange(0);
  if (signal_number == 0) return;
  throw RunTimeError(signal_number == SIGHUP ? stop::kCarrierLost : stop::kTerminated);
}

}  // namespace platform
