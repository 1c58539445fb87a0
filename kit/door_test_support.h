#ifndef KIT_DOOR_TEST_SUPPORT_H_
#define KIT_DOOR_TEST_SUPPORT_H_

// A door on the test host for the kit's unit tests: the local session lines, a prompt file with
// recognisable texts, an open test caller and the log.

#include <map>
#include <memory>
#include <string>

#include "kit/caller_port.h"
#include "kit/door.h"
#include "kit/prompt_file.h"
#include "kit/prompt_records.h"
#include "platform/fake_host.h"

namespace kit::testing {

inline const std::map<int16_t, std::string>& TestPrompts() {
  static const std::map<int16_t, std::string> prompts = {
      {prompt::kInput, "> "},
      {prompt::kYes, "Yes"},
      {prompt::kNo, "No"},
      {prompt::kFiveMinutes, "FIVE MINUTES LEFT"},
      {prompt::kTimeIsUp, "TIME IS UP"},
      {prompt::kForcedOff, "FORCED OFF"},
      {prompt::kMorePrompt, "More?"},
      {prompt::kAlert, "<ALERT>"},
  };
  return prompts;
}

class TestDoor {
 public:
  explicit TestDoor(platform::DateTime start = platform::DateTime{1996, 1, 3, 9, 5, 7, 0, 3})
      : host(start), door(host.platform(), {}) {
    std::string file;
    for (const auto& [n, text] : TestPrompts()) {
      file.resize(static_cast<size_t>(n) * kPromptRecordSize, '\0');
      file += EncodePromptRecord(text);
    }
    host.WriteFile("PYX.DAT", file);
    door.prompts.Open(host.files());
    auto port = std::make_unique<TestCallerPort>();
    caller = port.get();
    caller->OpenDoorPort();
    door.port = std::move(port);
    door.session.drop_lines = LocalDropLines();
    Restart();
  }

  // Fills the session from the drop lines as of now (after a test changed a line).
  void Restart() { FillSessionFromLines(door.session, Timestamp::Of(host.clock().Now())); }
  void SetLine(int n, const std::string& text) {
    door.session.drop_lines[n - 1] = text;
    Restart();
  }
  void PlainCaller() { SetLine(20, "NG"); }
  void OpenLog() {
    door.log.OpenLog(door.session.node_number, [](const std::string&) {});
  }
  std::string Log() { return host.ReadFile(LogFileName(door.session.node_number)); }
  std::string Sent() { return caller->TakeSent(); }
  platform::Screen& screen() { return host.screen(); }

  platform::FakeHost host;
  Door door;
  TestCallerPort* caller = nullptr;
};

// A prompt file with every record the doors use: "x" in each.
inline std::string UsablePromptFile() {
  std::string file;
  for (int16_t n = 0; n < kPromptRecordsUsed; ++n) file += EncodePromptRecord("x");
  return file;
}

// Occurrences of a text in another.
inline int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace kit::testing

#endif  // KIT_DOOR_TEST_SUPPORT_H_
