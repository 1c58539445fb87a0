#include "kit/day_file_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/day_file_name.h"
#include "platform/fake_host.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {
namespace {

constexpr std::string_view kExtension = ".CLV";

TEST(NextSequenceName, MovesTheSequenceCharacterOnUntilTheLast) {
  EXPECT_EQ(NextSequenceName("C50AB123"), "C51AB123");
  EXPECT_EQ(NextSequenceName("C59AB123"), "C5AAB123");
  EXPECT_EQ(NextSequenceName("C5ZAB123"), "C5_AB123");
  EXPECT_EQ(NextSequenceName("C5~AB123"), "");
}

class DayFileGateTest : public testing::Test {
 protected:
  // Stores "line" the way a door does and records which files were prepared.
  std::string Store(const std::string& name) {
    return StoreInDayFile(
        host_.files(), host_.clock(), name, kExtension,
        [this](const std::string& base) { prepared_.push_back(base); },
        [this](platform::File& file, const std::string& base) {
          // The gate is held while the transaction is stored: no one else can take it.
          EXPECT_EQ(OpenGate(base)->Lock(kDayFileGateOffset, kDayFileGateLength),
                    platform::dos::kLockViolation);
          ASSERT_EQ(file.Write("line\r\n", 6), platform::dos::kOk);
        });
  }
  // Another open of the day file (as the control center makes); its gate lock conflicts with
  // the door's.
  std::unique_ptr<platform::File> OpenGate(const std::string& base) {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(host_.files().OpenAppend(base + std::string(kExtension), platform::Privacy::kPrivate,
                                       &file),
              platform::dos::kOk);
    return file;
  }
  void MarkPacked(const std::string& base) {
    host_.WriteFile(base + std::string(kSentMarkerExtension), "");
  }

  platform::FakeHost host_;
  std::vector<std::string> prepared_;
};

TEST_F(DayFileGateTest, AFileNotPackedTakesTheTransaction) {
  EXPECT_EQ(Store("C50AB123"), "C50AB123");
  EXPECT_EQ(Store("C50AB123"), "C50AB123");
  EXPECT_EQ(host_.ReadFile("C50AB123.CLV"), "line\r\nline\r\n");
  EXPECT_EQ(prepared_, (std::vector<std::string>{"C50AB123", "C50AB123"}));
}

TEST_F(DayFileGateTest, APackedFileIsLeftForTheNextSequence) {
  host_.WriteFile("C50AB123.CLV", "packed\r\n");
  MarkPacked("C50AB123");
  MarkPacked("C51AB123");
  EXPECT_EQ(Store("C50AB123"), "C52AB123");
  EXPECT_EQ(host_.ReadFile("C50AB123.CLV"), "packed\r\n");
  EXPECT_FALSE(host_.FileExists("C51AB123.CLV"));
  EXPECT_EQ(host_.ReadFile("C52AB123.CLV"), "line\r\n");
  EXPECT_EQ(prepared_, (std::vector<std::string>{"C52AB123"}));
}

// The close-out holds the gate while it packs the file and leaves its marker; the door waiting
// for the gate then finds the marker and stores in the next file.
TEST_F(DayFileGateTest, AFilePackedWhileTheDoorWaitsIsNeverAppendedTo) {
  host_.WriteFile("C50AB123.CLV", "old\r\n");
  std::unique_ptr<platform::File> close_out = OpenGate("C50AB123");
  ASSERT_EQ(close_out->Lock(kDayFileGateOffset, kDayFileGateLength), platform::dos::kOk);
  int64_t start = host_.clock().MonotonicMs();
  int hook = host_.clock().AddSafePointHook([&] {
    if (!close_out || host_.clock().MonotonicMs() - start < 5000) return;
    MarkPacked("C50AB123");
    ASSERT_EQ(close_out->Unlock(kDayFileGateOffset, kDayFileGateLength), platform::dos::kOk);
    close_out.reset();
  });
  EXPECT_EQ(Store("C50AB123"), "C51AB123");
  host_.clock().RemoveSafePointHook(hook);
  EXPECT_EQ(host_.ReadFile("C50AB123.CLV"), "old\r\n");
  EXPECT_EQ(host_.ReadFile("C51AB123.CLV"), "line\r\n");
}

// A close-out that has the file open denying writers (an archiver reading it) holds the door
// back the same way.
TEST_F(DayFileGateTest, AFileOpenDenyingWritersIsWaitedFor) {
  host_.WriteFile("C50AB123.CLV", "old\r\n");
  std::unique_ptr<platform::File> archiver;
  ASSERT_EQ(host_.files().Open("C50AB123.CLV", platform::Access::kRead, platform::Share::kDenyWrite,
                               &archiver),
            platform::dos::kOk);
  int64_t start = host_.clock().MonotonicMs();
  int hook = host_.clock().AddSafePointHook([&] {
    if (archiver && host_.clock().MonotonicMs() - start >= 2000) archiver.reset();
  });
  EXPECT_EQ(Store("C50AB123"), "C50AB123");
  host_.clock().RemoveSafePointHook(hook);
  EXPECT_GE(host_.clock().MonotonicMs() - start, 2000);
  EXPECT_EQ(host_.ReadFile("C50AB123.CLV"), "old\r\nline\r\n");
}

TEST_F(DayFileGateTest, AGateNeverFreedFailsTheStoreAfterTheWait) {
  std::unique_ptr<platform::File> close_out = OpenGate("C50AB123");
  ASSERT_EQ(close_out->Lock(kDayFileGateOffset, kDayFileGateLength), platform::dos::kOk);
  int64_t start = host_.clock().MonotonicMs();
  try {
    Store("C50AB123");
    FAIL() << "stored without the gate";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.code(), platform::dos::kLockViolation);
  }
  EXPECT_GE(host_.clock().MonotonicMs() - start, kGateWaitMs);
  EXPECT_EQ(host_.ReadFile("C50AB123.CLV"), "");
}

TEST_F(DayFileGateTest, ADayWithEverySequencePackedStoresNothing) {
  MarkPacked("C5~AB123");
  try {
    Store("C5~AB123");
    FAIL() << "stored in a packed file";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.code(), platform::dos::kNoMoreFiles);
  }
  EXPECT_FALSE(host_.FileExists("C5~AB123.CLV"));
}

}  // namespace
}  // namespace kit
