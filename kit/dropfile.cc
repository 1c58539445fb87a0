/*
 * Finds a door's drop file, reads its text into lines and turns the 52 DOOR.SYS lines into session
 * fields. FindDropFile settles path and kind, ReadDropFileText splits the text, and DoorSysLines
 * fits the lines into a fixed array; LocalDropLines supplies such an array without a file.
 * FillSessionFromLines works on the array held in the session, so drop_lines must be set before it
 * runs, and it can run again after a line changes. Unusable content comes back as a problem text
 * and odd values as notes, while file errors are thrown.
 */
#include "kit/dropfile.h"

#include <algorithm>
#include <memory>

#include "kit/text.h"
#include "platform/files.h"
#include "platform/letter_case.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

constexpr int32_t kTimeWarningSeconds = 300;
constexpr size_t kLineMax = 255;
// Longest stay a drop file can give: a month.
constexpr int64_t kMaxSecondsLeft = 31 * 86400;
// A page length that leaves room for text between pauses, and the one taken otherwise.
constexpr int32_t kMinPageLength = 2;
constexpr uint8_t kStandardPageLength = 24;
// Far above any drop file (DOOR.SYS is about 1 KB), small enough to read at once.
constexpr size_t kMaxDropFileBytes = 256 * 1024;

// Numbers count from 1 as in the drop file, so LocalDropLines subtracts 1 to get the array index.
struct LocalLine {
  int number;
  std::string_view text;
};

// Lines of local mode; the rest hold placeholders nothing reads.
constexpr LocalLine kLocalLines[] = {
    {1, "COM0:"},
    {2, "38400"},
    {3, "8"},
    {4, "1"},
    {5, "38400"},
    {8, "Y"},
    {9, "Y"},
    {10, "LOCAL USER"},
    {11, "Nowhere, CA"},
    {12, "123-456-7890"},
    {15, "1000"},
    {18, "53880"},
    {20, "GR"},
    {21, "23"},
    {38, "Y"},
};

bool StartsWithY(const std::string& line) {
  return !line.empty() && (line[0] == 'Y' || line[0] == 'y');
}

}  // namespace

bool IsLocalMode(std::string_view parameter1) {
  std::string p = UpperCase(parameter1);
  return p == "/L" || p == "-L" || p == "LOCAL";
}

std::string DropFilePath(std::string_view parameter1, std::string_view file_name) {
  std::string path(parameter1);
  // A host path ("/srv/bbs/node1", "../node1") keeps its own separator.
  bool host_style = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
  // An empty path stays empty, which leaves the bare file name. "C:\BBS" becomes
  // "C:\BBS\DOOR.SYS", "/srv/bbs/node1" becomes "/srv/bbs/node1/DOOR.SYS", and "node1", having no
  // separator to copy, gets a backslash.
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
    path += host_style ? '/' : '\\';
  }
  return path + std::string(file_name);
}

DropFileLocation FindDropFile(platform::FileSystem& files, std::string_view parameter1) {
  // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole parameter
  // is the last name. A parameter ending in a separator leaves it empty and can only be a
  // directory.
  std::string last(parameter1.substr(parameter1.find_last_of("\\/:") + 1));
  if (!last.empty() && files.Exists(parameter1)) {
    bool door32 = UpperCase(last) == kDoor32SysName;
    return {std::string(parameter1), door32 ? DropFileKind::kDoor32Sys : DropFileKind::kDoorSys,
            true};
  }
  std::string door_sys = DropFilePath(parameter1, kDoorSysName);
  if (files.Exists(door_sys)) return {door_sys, DropFileKind::kDoorSys, true};
  std::string door32_sys = DropFilePath(parameter1, kDoor32SysName);
  if (files.Exists(door32_sys)) return {door32_sys, DropFileKind::kDoor32Sys, true};
  return {door_sys, DropFileKind::kDoorSys, false};
}

std::array<std::string, kDropLines> LocalDropLines() {
  std::array<std::string, kDropLines> lines;
  // The filler goes in first, so the table below overrides it where it has a line.
  for (std::string& line : lines) line = "0";
  for (const LocalLine& l : kLocalLines) lines[l.number - 1] = std::string(l.text);
  return lines;
}

std::string NormaliseUserName(std::string_view line10) {
  std::string name(line10);
  for (size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    bool word_start = i == 0 || name[i - 1] == ' ';
    if (word_start) c = platform::Upper(c);
    // Only A to Z are lowered; other bytes inside a word stay as they are. "JOHN  VAN DOE" ends up
    // as "John Van".
    if (!word_start && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Keep the first two space-separated words, joined by one space.
  std::string result;
  int words = 0;
  size_t i = 0;
  while (i < name.size() && words < 2) {
    while (i < name.size() && name[i] == ' ') ++i;
    size_t end = name.find(' ', i);
    if (end == std::string::npos) end = name.size();
    // Trailing blanks bring i to the end of the name, leaving an empty word that must not add a
    // space.
    if (end > i) {
      if (words++ > 0) result += ' ';
      result += name.substr(i, end - i);
    }
    i = end;
  }
  return result;
}

std::string DoorSession::Value(int n) const {
  const std::string& line = Line(n);
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

int32_t DoorSession::Number(int n) const { return ParseInteger(Value(n)); }

namespace {

// Line 18 as seconds left, kept within 0 and a month; a number too large for the field
// counts as above a month.
int32_t SecondsLeftOf(const std::string& line, std::vector<std::string>* notes) {
  // The sign is taken off a copy so that only digits are counted; a "$" value fails the digit test
  // and keeps what ParseInteger made of it.
  std::string digits = line;
  bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.erase(0, 1);
  bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  int64_t value = ParseInteger(line);
  // Nine digits always fit int32_t, ten may not, so here the length decides instead of the parsed
  // value. "9999999999" becomes 2678401 and is capped to 2678400 below; "-9999999999" ends as 0.
  if (all_digits && digits.size() > 9) value = negative ? -kMaxSecondsLeft : kMaxSecondsLeft + 1;
  if (value < 0) {
    notes->push_back("DOOR.SYS line 18: seconds left \"" + line + "\" read as 0");
    return 0;
  }
  if (value > kMaxSecondsLeft) {
    notes->push_back("DOOR.SYS line 18: seconds left \"" + line + "\" read as " +
                     std::to_string(kMaxSecondsLeft));
    return kMaxSecondsLeft;
  }
  return static_cast<int32_t>(value);
}

uint8_t PageLengthOf(const std::string& line, std::vector<std::string>* notes) {
  int32_t value = ParseInteger(line);
  // The upper bound is what uint8_t holds, so the cast loses nothing. Text that is no number
  // parses as 0 and takes the standard length.
  if (value >= kMinPageLength && value <= 255) return static_cast<uint8_t>(value);
  notes->push_back("DOOR.SYS line 21: page length \"" + line + "\" read as " +
                   std::to_string(kStandardPageLength));
  return kStandardPageLength;
}

}  // namespace

void FillSessionFromLines(DoorSession& s, Timestamp now) {
  // Notes from an earlier fill would otherwise pile up when the session is filled again.
  s.notes.clear();
  s.user_name = NormaliseUserName(s.Line(10));
  s.node_number = static_cast<uint8_t>(s.Number(4));
  s.seconds_left = SecondsLeftOf(s.Value(18), &s.notes);
  std::string graphics = UpperCase(s.Line(20));
  // A RIP caller counts as an ANSI caller too, so both flags are set for "RIP".
  s.ansi_caller = graphics == "GR" || graphics == "RIP";
  s.rip_caller = graphics == "RIP";
  s.page_length = PageLengthOf(s.Value(21), &s.notes);
  s.error_correcting = StartsWithY(s.Line(38));
  s.local_bell = StartsWithY(s.Line(8));
  s.remote_bell = StartsWithY(s.Line(9));
  s.session_start = now;
  // With 3600 seconds left the warning falls at 3300 and the limit at 3600. Under 300 seconds the
  // offset is negative, so the warning time lies before the session start.
  s.warn_at = now.Plus(static_cast<int64_t>(s.seconds_left) - kTimeWarningSeconds);
  s.limit_at = now.Plus(s.seconds_left);
}

namespace {

constexpr char kEndOfText = 0x1A;

bool IsBinaryByte(unsigned char c) {
  // Bytes from 80h up pass, so names with accented letters are accepted. The parameter is unsigned
  // because a signed char would make those bytes negative and count them as control bytes.
  return (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != kEndOfText) || c == 0x7F;
}

// The text up to a 1Ah that only line ends, blanks and more 1Ah bytes follow, without any
// other 1Ah.
std::string WithoutEndOfText(std::string_view bytes, bool* dropped) {
  size_t end = bytes.size();
  size_t mark = bytes.find(kEndOfText);
  // Only the first 1Ah is tested. If text follows it, end stays at the full size and the loop
  // removes every 1Ah, a closing one included.
  if (mark != std::string_view::npos &&
      bytes.find_first_not_of(std::string_view("\x1A\r\n \t", 5), mark) == std::string_view::npos) {
    end = mark;
  }
  std::string text;
  *dropped = false;
  for (char c : bytes.substr(0, end)) {
    if (c == kEndOfText) {
      *dropped = true;
    } else {
      text += c;
    }
  }
  return text;
}

// The lines of the text, each cut at 255 characters (a note says which were).
std::vector<std::string> SplitLines(std::string_view text, const std::string& name,
                                    std::vector<std::string>* notes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A line end closing the text adds no empty line after it, but empty lines in between are kept,
  // since a line's position is its meaning.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end - start > kLineMax) {
      notes->push_back(name + " line " + std::to_string(lines.size() + 1) + ": " +
                       std::to_string(end - start) + " characters cut to " +
                       std::to_string(kLineMax));
    }
    lines.push_back(Cut(text.substr(start, end - start), kLineMax));
    start = end;
    // CR and LF are each optional but taken in this order, so CR LF counts as one end and LF CR as
    // two.
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace

DropFileText ReadDropFileText(platform::FileSystem& files, std::string_view path) {
  std::unique_ptr<platform::File> file;
  uint16_t error = files.Open(path, platform::Access::kRead, platform::Share::kDenyNone, &file);
  if (error != 0) throw platform::RunTimeError(error);
  int64_t size = 0;
  error = file->Size(&size);
  if (error != 0) throw platform::RunTimeError(error);
  DropFileText result;
  std::string name(path);
  // The size is checked before the buffer is allocated, so an oversized file is never loaded.
  if (size > static_cast<int64_t>(kMaxDropFileBytes)) {
    result.problem = name + " is no drop file: " + std::to_string(size) + " bytes, more than " +
                     std::to_string(kMaxDropFileBytes);
    return result;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  error = file->Read(bytes.data(), bytes.size(), &got);
  if (error != 0) throw platform::RunTimeError(error);
  // A read may deliver fewer bytes than the size announced; the unread zero bytes would otherwise
  // count as binary data.
  bytes.resize(got);
  if (std::any_of(bytes.begin(), bytes.end(),
                  [](char c) { return IsBinaryByte(static_cast<unsigned char>(c)); })) {
    result.problem = name + " is no drop file: it holds binary data";
    return result;
  }
  bool dropped = false;
  result.lines = SplitLines(WithoutEndOfText(bytes, &dropped), name, &result.notes);
  if (dropped) result.notes.push_back(name + ": end-of-file bytes (1Ah) inside the text dropped");
  // all_of is also true for no lines at all, so a file of zero bytes is reported as empty as well.
  if (std::all_of(result.lines.begin(), result.lines.end(),
                  [](const std::string& line) { return TrimRight(TrimLeft(line)).empty(); })) {
    result.problem = name + " is empty";
  }
  return result;
}

std::array<std::string, kDropLines> DoorSysLines(const std::vector<std::string>& lines) {
  std::array<std::string, kDropLines> out;
  // Lines past the 52nd are ignored.
  for (size_t i = 0; i < out.size() && i < lines.size(); ++i) out[i] = lines[i];
  return out;
}

}  // namespace kit
