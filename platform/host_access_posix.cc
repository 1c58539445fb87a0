/*
 * Answers permission questions about host paths with the system's own error text, an empty string
 * meaning no problem, and names the effective user the process runs as.
 */
#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host_access.h"

namespace platform {

std::string AccessProblem(const std::string& host_path, Want want) {
  int mode = want == Want::kWrite ? W_OK : want == Want::kReadWrite ? R_OK | W_OK : X_OK;
  if (access(host_path.c_str(), mode) != 0) return strerror(errno);
  if (want == Want::kRun) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return strerror(errno);
    // A directory passes X_OK when it may be searched, so the file type needs its own test.
    if (!S_ISREG(st.st_mode)) return "not a program file";
    // The superuser passes X_OK when any execute bit is set; a file with none is not a program.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return strerror(EACCES);
  }
  return {};
}

std::string RunningUserName() {
  uid_t uid = geteuid();
  struct passwd* entry = getpwuid(uid);
  if (entry != nullptr && entry->pw_name != nullptr) return entry->pw_name;
  // A user id without a passwd entry is still reported, as its decimal number.
  return std::to_string(uid);
}

bool RunsAsSuperuser() { return geteuid() == 0; }

void WriteToStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
