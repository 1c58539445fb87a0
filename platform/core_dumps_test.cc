#include "platform/core_dumps.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kNoCoresAnyway = 2;

// In a child, so the test binary keeps its own settings: even with an unlimited core size, a
// process that forbade core dumps dies of SIGQUIT without one.
TEST(CoreDumpsTest, AProcessThatForbidsThemDiesOfSigquitWithoutACore) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CORE, &limit);
    if (!CoreDumpsAllowed()) _exit(kNoCoresAnyway);
    if (!ForbidCoreDumps() || CoreDumpsAllowed()) _exit(3);
    raise(SIGQUIT);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoCoresAnyway) {
    GTEST_SKIP() << "this host allows no core files at all";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status));
}

}  // namespace
}  // namespace platform
