// Core dumps and memory access of the process, through prctl and the core-size limit.
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/core_dumps.h"

namespace platform {

bool ForbidCoreDumps() {
  // Not dumpable: no core file whatever the limit, and no ptrace or /proc/<pid>/mem access by
  // other processes of the user. The zero limit also covers a later exec of a child.
  bool not_dumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  rlimit none{0, 0};
  bool no_core = setrlimit(RLIMIT_CORE, &none) == 0;
  return not_dumpable && no_core;
}

bool CoreDumpsAllowed() {
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return true;
  return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0 && limit.rlim_cur != 0;
}

}  // namespace platform
