#ifndef KIT_DROPFILE_H_
#define KIT_DROPFILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/timestamp.h"

namespace platform {
class FileSystem;
}

namespace kit {

constexpr int kDropLines = 52;

// The caller and the session, filled once at start-up from DOOR.SYS or the built-in local lines.
struct DoorSession {
  std::array<std::string, kDropLines> DropLines;  // DropLines[0] is line 1
  std::string UserName;
  uint8_t NodeNumber = 0;
  int32_t SecondsLeft = 0;
  bool AnsiCaller = false;
  bool RipCaller = false;
  uint8_t PageLength = 0;
  bool ErrorCorrecting = false;
  bool LocalBell = false;
  bool RemoteBell = false;
  Timestamp SessionStart;
  Timestamp WarnAt;
  Timestamp LimitAt;

  // Line n (1..52) of the drop file; empty for lines a short file did not have.
  const std::string& Line(int n) const { return DropLines[n - 1]; }
};

// The command line of a door: parameter 1 (DOOR.SYS directory or local mode), parameter 2 (the
// configuration file), and every parameter for the device switches.
struct DoorArguments {
  std::vector<std::string> parameters;  // parameters[0] is parameter 1
  std::string Parameter(size_t n) const {
    return n >= 1 && n <= parameters.size() ? parameters[n - 1] : std::string();
  }
};

// Parameter 1 "/L", "-L" or "LOCAL" in any letter case.
bool IsLocalMode(std::string_view parameter1);
// The path of DOOR.SYS for a parameter 1 that is not local mode.
std::string DropFilePath(std::string_view parameter1);
// The 52 built-in lines of local mode.
std::array<std::string, kDropLines> LocalDropLines();
// Line 10 in proper case, its first two words, trailing blanks removed.
std::string NormaliseUserName(std::string_view line10);
// Fills every field from DropLines and the time it was read.
void FillSessionFromLines(DoorSession& session, Timestamp now);

// Reads the drop file's 52 lines (each cut at 255). Missing lines stay empty. Raises a run-time
// error when the file cannot be read part-way.
std::array<std::string, kDropLines> ReadDropLines(platform::FileSystem& files,
                                                  std::string_view path);

}  // namespace kit

#endif  // KIT_DROPFILE_H_
