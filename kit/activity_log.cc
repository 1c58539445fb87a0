#include "kit/activity_log.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {
constexpr std::string_view kLogPrefix = "PYXLOG.";
constexpr std::string_view kRunSeparator = "---";
}  // namespace

std::string FormatLogLine(const platform::DateTime& t, std::string_view text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%d %02d:%02d:%02d: ", t.month, t.day, t.year,
                t.hour, t.minute, t.second);
  return std::string(stamp) + std::string(text);
}

std::string LogFileName(uint8_t node) { return std::string(kLogPrefix) + std::to_string(node); }

ActivityLog::ActivityLog(platform::FileSystem& files, platform::Clock& clock)
    : files_(files), clock_(clock) {}

ActivityLog::~ActivityLog() = default;

void ActivityLog::OpenLog(uint8_t node, const Say& say) {
  file_.reset();
  name_ = LogFileName(node);
  if (!files_.Exists(name_)) {
    say("CREATING " + name_);
    // Created for appending: a log another door on the node made meanwhile is never cut.
    std::unique_ptr<platform::File> created;
    uint16_t error = files_.OpenAppend(name_, platform::Privacy::kPrivate, &created);
    if (error != 0) throw platform::RunTimeError(error);
    file_ = std::move(created);  // already open for appending: no second open
  }
  say("Opening " + name_);
  if (!file_) OpenForAppend();
  std::string line = std::string(kRunSeparator) + std::string(platform::kDosLineEnd);
  uint16_t error = file_->Write(line.data(), line.size());
  if (error != 0) {
    file_.reset();  // a log that cannot be written is not open: the error exit does not use it
    throw platform::RunTimeError(error);
  }
}

void ActivityLog::OpenForAppend() {
  std::unique_ptr<platform::File> file;
  uint16_t error = files_.OpenAppend(name_, platform::Privacy::kPrivate, &file);
  if (error != 0) throw platform::RunTimeError(error);
  file_ = std::move(file);
}

void ActivityLog::LogLine(std::string_view text) {
  if (!file_) return;
  // Another door on the node may have appended since: the line goes to the end, in one piece.
  // One entry is one line: line ends inside the text become blanks.
  std::string entry(text);
  std::replace_if(
      entry.begin(), entry.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  std::string line = FormatLogLine(clock_.Now(), entry) + std::string(platform::kDosLineEnd);
  uint16_t error = file_->Write(line.data(), line.size());
  if (error != 0) {
    file_.reset();  // a log that cannot be written is closed, so the error exit does not loop
    throw platform::RunTimeError(error);
  }
}

void ActivityLog::CloseLog() { file_.reset(); }

void ActivityLog::ReopenLog() {
  if (!name_.empty() && !file_) OpenForAppend();
}

}  // namespace kit
