#include "kit/day_file_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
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
  // A text the open makes when missing, as the paperless door's file.
  DayFileKind AppendedText() {
    return {kExtension,
            [this](const std::string& path, std::unique_ptr<platform::File>* out) {
              return host_.files().OpenAppend(path, platform::Privacy::kPrivate, out);
            },
            {}};
  }
  // A file the open only finds and that is made apart, as the check door's table.
  DayFileKind MadeApart() {
    return {kExtension,
            [this](const std::string& path, std::unique_ptr<platform::File>* out) {
              return host_.files().Open(path, platform::Access::kReadWrite,
                                        platform::Share::kDenyNone, out);
            },
            [this](const std::string& base) {
              made_.push_back(base);
              host_.WriteFile(base + std::string(kExtension), "");
            }};
  }
  // Stores "line" at the end of the day file the way a door does.
  std::string Store(const std::string& name) { return Store(name, AppendedText()); }
  std::string Store(const std::string& name, const DayFileKind& kind) {
    return StoreInDayFile(
        host_.files(), host_.clock(), name, kind,
        [this](const std::shared_ptr<platform::File>& file, const std::string& base) {
          // The gate is held while the transaction is stored: no one else
          // can take it.
          EXPECT_EQ(OpenGate(base)->Lock(kDayFileGateOffset, kDayFileGateLength),
                    platform::dos::kLockViolation);
          ASSERT_EQ(file->SeekEnd(), platform::dos::kOk);
          ASSERT_EQ(file->Write("line\r\n", 6), platform::dos::kOk);
          kept_ = file;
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
  std::vector<std::string> made_;
  std::shared_ptr<platform::File> kept_;  // the store's file, as a table keeps it
};

TEST_F(DayFileGateTest, AFileNotPackedTakesTheTransaction) {
  for (const DayFileKind& kind : {AppendedText(), MadeApart()}) {
    host_.WriteFile("C50AB123.CLV", "old\r\n");
    EXPECT_EQ(Store("C50AB123", kind), "C50AB123");
    kept_.reset();
    EXPECT_EQ(Store("C50AB123", kind), "C50AB123");
    kept_.reset();
    EXPECT_EQ(host_.ReadFile("C50AB123.CLV"), "old\r\nline\r\nline\r\n");
  }
  EXPECT_TRUE(made_.empty());
}

// A store may keep the file past its return (a table's header update left to the exit chain):
// the gate is held until the last holder lets go.
TEST_F(DayFileGateTest, TheGateLastsAsLongAsTheFileIsHeld) {
  Store("C50AB123");
  ASSERT_NE(kept_, nullptr);
  EXPECT_EQ(OpenGate("C50AB123")->Lock(kDayFileGateOffset, kDayFileGateLength),
            platform::dos::kLockViolation);
  kept_.reset();
  EXPECT_EQ(OpenGate("C50AB123")->Lock(kDayFileGateOffset, kDayFileGateLength), platform::dos::kOk);
}

TEST_F(DayFileGateTest, AMissingFileIsMadeOnlyForANameNotPacked) {
  for (auto [kind, code] : {std::pair{AppendedText(), "AB123"}, std::pair{MadeApart(), "XY999"}}) {
    auto named = [code = std::string(code)](char sequence) {
      return std::string("C5") + sequence + code;
    };
    host_.WriteFile(named('0') + ".CLV", "packed\r\n");
    MarkPacked(named('0'));
    MarkPacked(named('1'));
    EXPECT_EQ(Store(named('0'), kind), named('2'));
    kept_.reset();
    EXPECT_EQ(host_.ReadFile(named('0') + ".CLV"), "packed\r\n");
    EXPECT_FALSE(host_.FileExists(named('1') + ".CLV"));
    EXPECT_EQ(host_.ReadFile(named('2') + ".CLV"), "line\r\n");
  }
  EXPECT_EQ(made_, (std::vector<std::string>{"C52XY999"}));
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
  for (const DayFileKind& kind : {AppendedText(), MadeApart()}) {
    try {
      Store("C5~AB123", kind);
      FAIL() << "stored in a packed file";
    } catch (const platform::RunTimeError& error) {
      EXPECT_EQ(error.code(), platform::dos::kNoMoreFiles);
    }
  }
  EXPECT_FALSE(host_.FileExists("C5~AB123.CLV"));
}

}  // namespace
}  // namespace kit
