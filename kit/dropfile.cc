#include "kit/dropfile.h"

#include <memory>

#include "kit/text.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

constexpr std::string_view kDropFileName = "DOOR.SYS";
constexpr int32_t kTimeWarningSeconds = 300;

struct LocalLine {
  int number;
  std::string_view text;
};

// Lines of local mode; the rest hold placeholders nothing reads.
constexpr LocalLine kLocalLines[] = {
    {1, "COM0:"},   {2, "38400"},       {3, "8"},           {4, "1"},     {5, "38400"},
    {8, "Y"},       {9, "Y"},           {10, "LOCAL USER"}, {11, "Nowhere, CA"},
    {12, "123-456-7890"}, {15, "1000"}, {18, "53880"},      {20, "GR"},   {21, "23"},
    {38, "Y"},
};

bool StartsWithY(const std::string& line) { return !line.empty() && (line[0] == 'Y' || line[0] == 'y'); }

}  // namespace

bool IsLocalMode(std::string_view parameter1) {
  std::string p = UpperCase(parameter1);
  return p == "/L" || p == "-L" || p == "LOCAL";
}

std::string DropFilePath(std::string_view parameter1) {
  std::string path(parameter1);
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  return path + std::string(kDropFileName);
}

std::array<std::string, kDropLines> LocalDropLines() {
  std::array<std::string, kDropLines> lines;
  for (std::string& line : lines) line = "0";
  for (const LocalLine& l : kLocalLines) lines[l.number - 1] = std::string(l.text);
  return lines;
}

std::string NormaliseUserName(std::string_view line10) {
  std::string name(line10);
  for (size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    bool word_start = i == 0 || name[i - 1] == ' ';
    if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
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
    if (end > i) {
      if (words++ > 0) result += ' ';
      result += name.substr(i, end - i);
    }
    i = end;
  }
  return result;
}

void FillSessionFromLines(DoorSession& s, Timestamp now) {
  s.UserName = NormaliseUserName(s.Line(10));
  s.NodeNumber = static_cast<uint8_t>(ParseInteger(s.Line(4)));
  s.SecondsLeft = ParseInteger(s.Line(18));
  std::string graphics = UpperCase(s.Line(20));
  s.AnsiCaller = graphics == "GR" || graphics == "RIP";
  s.RipCaller = graphics == "RIP";
  s.PageLength = static_cast<uint8_t>(ParseInteger(s.Line(21)));
  s.ErrorCorrecting = StartsWithY(s.Line(38));
  s.LocalBell = StartsWithY(s.Line(8));
  s.RemoteBell = StartsWithY(s.Line(9));
  s.SessionStart = now;
  s.WarnAt = now.Plus(static_cast<int64_t>(s.SecondsLeft) - kTimeWarningSeconds);
  s.LimitAt = now.Plus(s.SecondsLeft);
}

std::array<std::string, kDropLines> ReadDropLines(platform::FileSystem& files,
                                                  std::string_view path) {
  std::unique_ptr<platform::File> file;
  uint16_t error = files.Open(path, platform::Access::kRead, platform::Share::kDenyNone, &file);
  if (error != 0) throw platform::RunTimeError(error);
  std::array<std::string, kDropLines> lines;
  platform::TextReader reader(*file, 255);
  for (std::string& line : lines) {
    if (!reader.ReadLine(&line, &error)) break;
  }
  if (error != 0) throw platform::RunTimeError(error);
  return lines;
}

}  // namespace kit
