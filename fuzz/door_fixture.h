#ifndef FUZZ_DOOR_FIXTURE_H_
#define FUZZ_DOOR_FIXTURE_H_

// A door on the test host for the flow targets: the sample installation's prompt texts and
// display files, an open test caller, time on the virtual clock. One door serves a whole run;
// each input gets a fresh flow, a fresh session and a directory cleared of what the last one
// wrote, so inputs do not depend on each other.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fuzz/fuzz_host.h"
#include "kit/door_test_support.h"
#include "kit/prompt_file.h"

namespace fuzz {

inline std::string ReadSampleFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// PYX.DAT built from the sample's readable source: "NNN text" lines, "#" comments.
inline std::string SamplePromptFile() {
  std::istringstream source(ReadSampleFile(std::filesystem::path(PYX_SAMPLE_DIR) / "pyxdat.txt"));
  std::string file;
  std::string line;
  while (std::getline(source, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 4 || line[0] < '0' || line[0] > '9') continue;
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    size_t record = std::stoul(line.substr(0, blank));
    file.resize(std::max(file.size(), (record + 1) * kit::kPromptRecordSize), '\0');
    file.replace(record * kit::kPromptRecordSize, kit::kPromptRecordSize,
                 kit::EncodePromptRecord(line.substr(blank + 1)));
  }
  return file;
}

class DoorFixture {
 public:
  DoorFixture() {
    door_ = std::make_unique<kit::testing::TestDoor>();
    t().door.prompts.Close();
    t().host.WriteFile(std::string(kit::kPromptFileName), SamplePromptFile());
    t().door.prompts.Open(t().host.files());
    const std::filesystem::path disp = std::filesystem::path(PYX_SAMPLE_DIR) / "DISP";
    for (const auto& entry : std::filesystem::directory_iterator(disp)) {
      t().host.WriteFile("DISP/" + entry.path().filename().string(), ReadSampleFile(entry.path()));
    }
    Keep(std::string(kit::kPromptFileName));
    Keep("DISP");
  }

  kit::testing::TestDoor& t() { return *door_; }
  // A file of the door's directory that stays from input to input.
  void Keep(const std::string& name) { kept_.insert(name); }

  // A new session for the next input, set up by its first byte (bit 0 a plain caller, bit 1
  // ALLCAPS): no keys waiting, nothing sent, the exit code of a door that has stored nothing,
  // every file the last input wrote removed.
  kit::Door& NextSession(uint8_t setup) {
    kit::testing::TestDoor& door = t();
    door.door.session.drop_lines = kit::LocalDropLines();
    door.door.session.drop_lines[20 - 1] = (setup & 1) ? "NG" : "GR";
    door.door.config.all_caps = (setup & 2) ? "Y" : "N";
    door.Restart();
    door.door.ResetSession();
    door.door.log.CloseLog();
    while (door.caller->CallerCharReady()) door.caller->ReadCallerChar();
    door.Sent();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(door.host.dir(), ignored)) {
      if (!kept_.count(entry.path().filename().string())) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
    return door.door;
  }

 private:
  std::unique_ptr<kit::testing::TestDoor> door_;
  std::set<std::string> kept_;
};

// The fixture of a run, made on first use with its directory on the memory file system.
inline DoorFixture& SharedDoor() {
  static const bool memory_dir = (UseMemoryTempDir(), true);
  (void)memory_dir;
  static DoorFixture fixture;
  return fixture;
}

// Starts a flow and feeds it keys until it ends; the door's orderly ways out (a halt, a run-time
// error such as the time limit) end the input too.
template <typename Start, typename Flow, typename Finished>
void RunSession(Start&& start, Flow& flow, std::string_view keys, Finished&& finished) {
  try {
    start();
    for (char key : keys) {
      if (finished()) return;
      flow.HandleKey(static_cast<uint8_t>(key));
    }
  } catch (const platform::RunTimeError&) {
  } catch (const kit::ProgramHalt&) {
  }
}

}  // namespace fuzz

#endif  // FUZZ_DOOR_FIXTURE_H_
