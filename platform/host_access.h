#ifndef PLATFORM_HOST_ACCESS_H_
#define PLATFORM_HOST_ACCESS_H_

// What the user the program runs as may do with host files, for the configuration check: it
// tells the SysOp before a caller does that a file or a device is not this user's to write.

#include <string>
#include <string_view>

namespace platform {

enum class Want { kWrite, kReadWrite, kRun };

// Why the running user may not use the host path as wanted ("Permission denied", "No such file
// or directory"); empty when it may.
std::string AccessProblem(const std::string& host_path, Want want);

// The name of the user the program runs as (its number when it has no name).
std::string RunningUserName();

// True when the program runs as the superuser, whom no file permission stops.
bool RunsAsSuperuser();

// Writes the text to standard output as it is.
void WriteToStandardOutput(std::string_view text);

}  // namespace platform

#endif  // PLATFORM_HOST_ACCESS_H_
