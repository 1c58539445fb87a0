#include "kit/display_file.h"

#include <array>
#include <memory>
#include <vector>

#include "kit/caller_flow.h"
#include "kit/door.h"
#include "kit/local_keys.h"
#include "kit/output.h"
#include "kit/prompt_records.h"
#include "kit/session_watch.h"
#include "kit/text.h"
#include "platform/files.h"
#include "platform/letter_case.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

constexpr std::string_view kClsMarker = "@CLS@";
constexpr std::string_view kNoPauseMarker = "@NOPAUSE@";
constexpr std::string_view kPauseMarker = "@PAUSE@";
constexpr std::string_view kDisplayDirectory = "DISP\\";
constexpr std::string_view kAnsiExtension = ".BBS";
constexpr std::string_view kRipExtension = ".RIP";
constexpr size_t kLineMax = 255;
constexpr char kCarriageReturn = 13;

// The name without its extension: cut at the last "." that follows the last path separator.
std::string Stem(std::string_view name) {
  size_t dot = name.rfind('.');
  size_t separator = name.find_last_of("\\/:");
  if (dot == std::string_view::npos) return std::string(name);
  if (separator != std::string_view::npos && dot < separator) return std::string(name);
  return std::string(name.substr(0, dot));
}

// Removes the first occurrence of a marker in any letter case; true when there was one.
bool TakeMarker(std::string& line, std::string_view marker) {
  size_t at = FindMarker(line, marker);
  if (at == std::string::npos) return false;
  line.erase(at, marker.size());
  return true;
}

int64_t TicksToMs(uint32_t ticks) { return (int64_t{ticks} * 3600000 + 65535) / 65536; }

// Paging of one file.
struct Paging {
  int line_count = 1;
  bool non_stop = false;
  bool stop = false;
  bool pause_now = false;
  const CallerFlow* flow = nullptr;  // the door's own markers, when it has any
};

// Waits at most the paging wait for a caller character or a local key and takes it (the
// caller's first); 0 when none came. A dropped carrier ends the wait: nobody will answer.
uint8_t WaitForAnswer(Door& door) {
  uint32_t start = door.host.clock->BiosTicks();
  for (;;) {
    if (door.port->CallerCharReady()) {
      NoteActivity(door);
      return door.port->ReadCallerChar();
    }
    if (door.host.keyboard->KeyPressed()) {
      NoteActivity(door);
      uint8_t key = door.host.keyboard->ReadKey();
      if (key == 0) door.host.keyboard->ReadKey();  // an extended key answers nothing
      return key;
    }
    uint32_t waited = TicksSince(start, door.host.clock->BiosTicks());
    if (waited >= kPagingWaitTicks || !door.port->CarrierPresent()) return 0;
    door.host.WaitForInput(TicksToMs(kPagingWaitTicks - waited));
  }
}

void PagingPrompt(Door& door, Paging& paging) {
  PageAnswer answer = AskPageMore(door);
  if (answer == PageAnswer::kNonStop) paging.non_stop = true;
  if (answer == PageAnswer::kStop) paging.stop = true;
  paging.pause_now = false;
  paging.line_count = 1;
}

void ShowOneLine(Door& door, std::string_view line, Paging& paging) {
  SendLine(door, line);
  ++paging.line_count;
  if ((paging.line_count >= door.session.page_length && !paging.non_stop) || paging.pause_now) {
    PagingPrompt(door, paging);
  }
}

void ShowLine(Door& door, std::string& line, Paging& paging) {
  if (line.find('@') == std::string::npos) {
    ShowOneLine(door, line, paging);
    return;
  }
  if (TakeMarker(line, kClsMarker)) {
    SendText(door, kClsMarker);
    paging.line_count = 1;
    paging.non_stop = true;
  }
  if (TakeMarker(line, kNoPauseMarker)) paging.non_stop = true;
  if (TakeMarker(line, kPauseMarker)) paging.pause_now = true;
  if (paging.flow == nullptr) {
    ShowOneLine(door, line, paging);
    return;
  }
  for (const std::string& shown : paging.flow->ExpandDisplayLine(line)) {
    if (paging.stop) return;
    ShowOneLine(door, shown, paging);
  }
}

}  // namespace

PageAnswer AskPageMore(Door& door) {
  SendText(door, door.PromptText(prompt::kMorePrompt));
  char answer = platform::Upper(static_cast<char>(WaitForAnswer(door)));
  SendText(door, std::string(1, kCarriageReturn));
  ClearLine(door);
  if (answer == 'N') return PageAnswer::kNonStop;
  if (answer == 'S') return PageAnswer::kStop;
  return PageAnswer::kGoOn;
}

namespace {

// The files that may show name, the preferred first: the display directory's before the door
// directory's, RIP before ANSI for a RIP caller, the name as given last.
std::vector<std::string> DisplayCandidates(Door& door, std::string_view name) {
  std::string stem = Stem(name);
  std::string in_disp = std::string(kDisplayDirectory) + stem;
  std::vector<std::string> candidates;
  if (door.session.rip_caller) {
    candidates = {in_disp + std::string(kRipExtension), in_disp + std::string(kAnsiExtension),
                  stem + std::string(kRipExtension), stem + std::string(kAnsiExtension)};
  } else {
    candidates = {in_disp + std::string(kAnsiExtension), stem + std::string(kAnsiExtension)};
  }
  if (!stem.empty()) candidates.push_back(stem);
  return candidates;
}

}  // namespace

std::string FindDisplayFile(Door& door, std::string_view name) {
  platform::FileSystem& files = *door.host.files;
  for (const std::string& candidate : DisplayCandidates(door, name)) {
    if (files.Exists(candidate)) return candidate;
  }
  return {};
}

void ShowDisplayFile(Door& door, std::string_view name, const CallerFlow* flow) {
  // Each candidate is opened straight away (the open is the look that finds it); one that does
  // not open is passed over only when it is not there as a file.
  platform::FileSystem& files = *door.host.files;
  std::unique_ptr<platform::File> file;
  for (const std::string& candidate : DisplayCandidates(door, name)) {
    uint16_t error =
        files.Open(candidate, platform::Access::kRead, platform::Share::kDenyNone, &file);
    if (error == platform::dos::kOk) break;
    if (files.Exists(candidate)) throw platform::RunTimeError(error);
  }
  if (file == nullptr) return;
  uint16_t error = platform::dos::kOk;
  platform::TextReader reader(*file, kLineMax);
  Paging paging;
  paging.flow = flow;
  std::string line;
  while (!paging.stop && reader.ReadLine(&line, &error)) ShowLine(door, line, paging);
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

}  // namespace kit
