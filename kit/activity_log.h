#ifndef KIT_ACTIVITY_LOG_H_
#define KIT_ACTIVITY_LOG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {
class File;
class FileSystem;
}  // namespace platform

namespace kit {

// "MM/DD/YYYY HH:MM:SS: text", the form of every log line.
std::string FormatLogLine(const platform::DateTime& when, std::string_view text);
// PYXLOG.<node>.
std::string LogFileName(uint8_t node);

// A node's activity log, shared by every door on the node and appended to.
class ActivityLog {
 public:
  using Say = std::function<void(const std::string&)>;
  ActivityLog(platform::FileSystem& files, platform::Clock& clock);
  ~ActivityLog();

  // Opens (creating when missing) the node's log for appending and writes "---". Says
  // "CREATING " and "Opening " with the name on the console. A file error is a run-time error.
  void OpenLog(uint8_t node, const Say& say);
  // Appends one dated line (line ends inside text become blanks); does nothing while the log is
  // not open.
  void LogLine(std::string_view text);
  void CloseLog();
  void ReopenLog();
  bool LogOpen() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  void OpenForAppend();
  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::string name_;
  std::unique_ptr<platform::File> file_;
};

}  // namespace kit

#endif  // KIT_ACTIVITY_LOG_H_
