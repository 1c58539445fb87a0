/*
 * Checks the order in which exit handlers run and how an error passes between them, how recorded
 * signals become run-time errors, and how an error's place is printed. The recorded signal belongs
 * to the whole process, so the test of real signals raises each one in a forked child.
 */
#include "platform/exit_chain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// Installed as a, b, c, the handlers run c, b, a: c throws 101, b finds it pending and clears it,
// and a sees none and sets the 7 that Run returns.
TEST(ExitChainTest, HandlersRunNewestFirstAndAnErrorStaysPendingForTheNext) {
  ExitChain chain;
  std::string order;
  chain.Install([&](ExitState& s) {
    order += "a";
    EXPECT_FALSE(s.pending);
    s.exit_code = 7;
  });
  chain.Install([&](ExitState& s) {
    order += "b";
    ASSERT_TRUE(s.pending);
    EXPECT_EQ(s.pending->code(), 101);
    s.pending.reset();
  });
  chain.Install([&](ExitState&) {
    order += "c";
    throw RunTimeError(101);
  });
  EXPECT_EQ(chain.Run(ExitState{}), 7);
  EXPECT_EQ(order, "cba");
}

TEST(ExitChainTest, AHangUpDuringTheHandlersIsNotReportedAgain) {
  ExitChain chain;
  int reports = 0;
  for (int i = 0; i < 2; ++i) {
    chain.Install([&](ExitState& s) {
      if (s.pending) {
        ++reports;
        s.pending.reset();
      }
      RequestTermination(SIGHUP);
      // Run has marked the program as exiting, so this returns without throwing, and the second
      // handler finds no new error to count.
      ThrowIfTerminationRequested();
    });
  }
  ExitState state;
  state.pending = RunTimeError(stop::kCarrierLost);
  chain.Run(state);
  EXPECT_EQ(reports, 1);
  ThrowIfTerminationRequested();  // nothing is left pending once the chain ran
}

// In a forked copy of the test, which takes the signals the way a program of the suite does.
TEST(ExitChainTest, EachEndingSignalIsRecordedAndRaisedAsAnOrderlyStop) {
  const std::pair<int, uint16_t> kCases[] = {{SIGTERM, stop::kTerminated},
                                             {SIGHUP, stop::kCarrierLost},
                                             {SIGINT, stop::kTerminated},
                                             {SIGXFSZ, stop::kTerminated}};
  for (auto [sig, code] : kCases) {
    constexpr int kRaised = 0, kNotRaised = 1, kWrongCode = 2;
    pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
      CatchTerminationSignals();
      // raise returns only after the handler has run, so the signal is already recorded for the
      // check below.
      raise(sig);
      try {
        ThrowIfTerminationRequested();
      } catch (const RunTimeError& error) {
        _exit(error.code() == code ? kRaised : kWrongCode);
      }
      _exit(kNotRaised);
    }
    int status = 0;
    ASSERT_EQ(waitpid(tester, &status, 0), tester);
    // A signal left uncaught would kill the child, and WIFEXITED would then be false.
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), kRaised) << sig;
  }
}

TEST(RunTimeErrorTest, PlaceIsStableAndShownAsTwoHexGroups) {
  auto make = [] { return RunTimeError(5); };
  RunTimeError a = make(), b = make();
  EXPECT_EQ(a.place().Text(), b.place().Text());
  EXPECT_EQ(a.place().Text().size(), 9u);
  EXPECT_EQ(a.place().Text()[4], ':');
  EXPECT_STREQ(RunTimeError(5).what(),
               ("Error Type 5 at " + RunTimeError(5).place().Text()).c_str());
}

}  // namespace
}  // namespace platform
