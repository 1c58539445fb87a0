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
  std::array<std::string, kDropLines> drop_lines;  // DropLines[0] is line 1
  std::string user_name;
  uint8_t node_number = 0;
  int32_t seconds_left = 0;
  bool ansi_caller = false;
  bool rip_caller = false;
  uint8_t page_length = 0;
  bool error_correcting = false;
  bool local_bell = false;
  bool remote_bell = false;
  Timestamp session_start;
  Timestamp warn_at;
  Timestamp limit_at;
  // What the reading made of lines it could not take as written ("DOOR.SYS line 21: ..."),
  // for the log once it is open.
  std::vector<std::string> notes;

  // Line n (1..52) of the drop file; empty for lines a short file did not have.
  const std::string& Line(int n) const { return drop_lines[n - 1]; }
  // Line n without the blanks (spaces, tabs) a BBS may leave around a value ("3600 ").
  std::string Value(int n) const;
  // The number on line n (decimal or "$" and hexadecimal), blanks around it ignored; 0 for
  // anything else.
  int32_t Number(int n) const;
};

// The command line of a door: parameter 1 (DOOR.SYS directory or local mode), parameter 2 (the
// configuration file), and every parameter for the device switches.
struct DoorArguments {
  std::vector<std::string> parameters;  // parameters[0] is parameter 1
  std::string Parameter(size_t n) const {
    return n >= 1 && n <= parameters.size() ? parameters[n - 1] : std::string();
  }
};

// The two drop files a BBS may write.
enum class DropFileKind { kDoorSys, kDoor32Sys };
constexpr std::string_view kDoorSysName = "DOOR.SYS";
constexpr std::string_view kDoor32SysName = "DOOR32.SYS";

// Where parameter 1 leads: the drop file found, or the DOOR.SYS path looked for.
struct DropFileLocation {
  std::string path;
  DropFileKind kind = DropFileKind::kDoorSys;
  bool found = false;
};

// Parameter 1 "/L", "-L" or "LOCAL" in any letter case.
bool IsLocalMode(std::string_view parameter1);
// The path of a drop file named file_name in the directory parameter1 (the current directory
// when empty): "\" joins them ("/" in a path written with "/" only) unless parameter 1
// ends in "\", "/" or ":".
std::string DropFilePath(std::string_view parameter1, std::string_view file_name = kDoorSysName);
// Parameter 1 names the drop file itself, or a directory holding DOOR.SYS or DOOR32.SYS (in
// any letter case; DOOR.SYS when both are there). A file whose name is DOOR32.SYS is read as
// one, any other as DOOR.SYS.
DropFileLocation FindDropFile(platform::FileSystem& files, std::string_view parameter1);
// The 52 built-in lines of local mode.
std::array<std::string, kDropLines> LocalDropLines();
// Line 10 in proper case, its first two words, trailing blanks removed.
std::string NormaliseUserName(std::string_view line10);
// Fills every field from drop_lines and the time it was read. Values no session can use are
// read sanely and noted in session.Notes: a page length below 2 or above 255 as 24 lines,
// seconds left below 0 as 0 and above a month (31 days) as a month.
void FillSessionFromLines(DoorSession& session, Timestamp now);

// The lines of a drop file as read from it (each cut at 255), or why it is no drop file.
struct DropFileText {
  std::vector<std::string> lines;
  std::string problem;  // empty when the text can be used
  std::vector<std::string> notes;
};

// Reads a drop file's text: CR LF, LF or CR end a line; a 1Ah byte ends the text only where
// nothing but line ends and blanks follow it, elsewhere (inside the caller's name) it is
// dropped. A file that is empty, holds other control bytes (binary data) or is larger than
// any drop file is a problem. A read failure raises a run-time error.
DropFileText ReadDropFileText(platform::FileSystem& files, std::string_view path);

// The 52 DOOR.SYS lines of a drop file's text; missing lines stay empty.
std::array<std::string, kDropLines> DoorSysLines(const std::vector<std::string>& lines);

}  // namespace kit

#endif  // KIT_DROPFILE_H_
