#include "kit/activity_log.h"

#include <gtest/gtest.h>

#include "platform/fake_faulty_files.h"
#include "platform/fake_host.h"
#include "platform/run_time_error.h"

namespace kit {
namespace {

// A file system on which the log looks missing to the existence check, as it does to a door
// whose check ran just before a door of the same node created the log.
class LateLookFileSystem : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  bool Exists(std::string_view) override { return false; }
};

TEST(ActivityLogTest, OpeningNeverCutsALogAnotherDoorCreatedMeanwhile) {
  platform::FakeHost host;
  host.WriteFile("PYXLOG.3", "01/03/1996 09:05:07: OTHER online.\r\n");
  LateLookFileSystem files(host.files());
  ActivityLog log(files, host.clock());
  std::string said;
  log.OpenLog(3, [&](const std::string& text) { said += text + "\n"; });
  log.LogLine("MINE online.");
  log.CloseLog();
  EXPECT_EQ(host.ReadFile("PYXLOG.3"),
            "01/03/1996 09:05:07: OTHER online.\r\n---\r\n01/03/1996 09:05:07: MINE online.\r\n");
  EXPECT_EQ(said, "CREATING PYXLOG.3\nOpening PYXLOG.3\n");
}

TEST(ActivityLogTest, ALineThatCannotBeWrittenEndsWithItsCodeAndLeavesNothingOfIt) {
  for (uint16_t fault : {platform::dos::kDiskFull, platform::dos::kWriteFault}) {
    platform::FakeHost host;
    platform::FaultyFileSystem files(host.files());
    ActivityLog log(files, host.clock());
    log.OpenLog(1, [](const std::string&) {});
    files.FailNext(platform::FaultyFileSystem::Op::kWrite, fault);
    uint16_t code = 0;
    try {
      log.LogLine("JOHN online.");
    } catch (const platform::RunTimeError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, fault);
    EXPECT_FALSE(log.LogOpen());  // the error exit's own report does not fail again
    EXPECT_EQ(host.ReadFile("PYXLOG.1"), "---\r\n");
  }
}

}  // namespace
}  // namespace kit
