/*
 * Runs the whole paper-check door against a test host and looks at the tables, log and output it
 * leaves. The cases type a caller's keys through HandleKey and then reopen the day's table to read
 * the records. They cover naming, storing, a table packed during the session, a refused fixed
 * amount and a failed write.
 */
#include "pyx/check_door.h"

#include <gtest/gtest.h>

#include "kit/door_test_support.h"
#include "platform/fake_faulty_files.h"
#include "platform/run_time_error.h"
#include "table/dbf_table.h"

namespace pyx {
namespace {

// The clock stands at 5 December 1996, 10:30, which fixes the start of the table names that the
// cases expect, as C50 before the merchant code AB123.
class CheckDoorTest : public testing::Test {
 protected:
  CheckDoorTest() : t_(platform::DateTime{1996, 12, 5, 10, 30, 0, 0, 4}) { t_.OpenLog(); }
  // The merchant code of these tests, and a fixed amount when given.
  void Configure(CheckDoor& door, std::string_view force_amount = "") {
    door.config().merchant.merchant_code = "AB123";
    door.config().hand_off.force_amount = force_amount;
  }
  void Type(CheckDoor& flow, std::string_view keys) {
    for (char c : keys) flow.HandleKey(static_cast<uint8_t>(c));
  }
  // Opens the table anew from the host's own files, so the count comes from what was written and
  // not from the flow's open store.
  uint32_t Records(const std::string& name) {
    auto table = table::DbfTable::Open(t_.host.files(), t_.host.clock(), name);
    table->GoBottom();
    return table->record_count();
  }
  kit::testing::TestDoor t_;
};

TEST_F(CheckDoorTest, CreatesTheDayTableOnceAndSkipsSentOnes) {
  {
    CheckDoor flow(t_.door);
    Configure(flow);
    flow.PrepareSession();
    EXPECT_EQ(flow.table_name(), "C50AB123");
    EXPECT_TRUE(t_.host.FileExists("C50AB123.DBF"));
  }
  // An empty .SNT file is enough to mark the table as sent; the next door therefore moves from C50
  // to C51.
  t_.host.WriteFile("C50AB123.SNT", "");
  CheckDoor flow(t_.door);
  Configure(flow);
  flow.PrepareSession();
  EXPECT_EQ(flow.table_name(), "C51AB123");
  EXPECT_TRUE(t_.host.FileExists("C51AB123.DBF"));
}

TEST_F(CheckDoorTest, ACompletedCheckIsTheNextRecordOfTheDayTable) {
  for (int run = 1; run <= 2; ++run) {
    // Both runs share one door and its files, so the session state has to be cleared before the
    // second caller.
    t_.door.ResetSession();
    CheckDoor flow(t_.door);
    Configure(flow);
    flow.StartUp();
    flow.PrepareSession();
    flow.ShowFirstScreen();
    // Yes, personal check, the prefilled first name, no second name, then address to amount; D
    // leaves the edit menu for identification, S picks the nine-digit number, and the last Y
    // accepts the review. Account 123456789 does not contain check number 1001, so no warning
    // takes a key.
    Type(flow,
         "Y\rP\r\r\r123 Main Street\rSpringfield\rCA\r90210\r3105551234\r1001\r"
         "011000015\r123456789\r25\rD\rS\r123456789\rY\r");
    EXPECT_EQ(t_.door.session_exit_code(), 1);
    // The check is stored by now, but the flow still waits for ENTER before its farewell.
    EXPECT_FALSE(flow.Finished());
    Type(flow, "\r");
    EXPECT_TRUE(flow.Finished());
    EXPECT_EQ(Records("C50AB123"), static_cast<uint32_t>(run));
  }
  auto table = table::DbfTable::Open(t_.host.files(), t_.host.clock(), "C50AB123");
  table->ReadRecord(2);
  EXPECT_EQ(table->FieldText("TRANS_ID"), "    2");
  EXPECT_EQ(table->FieldText("MER_ID"), "AB123");
}

// The control center packed the day's table while the caller was answering: the check goes
// into the day's next table, made whole first, and the packed one stays as it was sent.
TEST_F(CheckDoorTest, ATablePackedDuringTheSessionTakesNoCheck) {
  CheckDoor flow(t_.door);
  Configure(flow);
  flow.StartUp();
  flow.PrepareSession();
  flow.ShowFirstScreen();
  std::string packed = t_.host.ReadFile("C50AB123.DBF");
  // Written after PrepareSession has chosen C50AB123, so only the step that stores the check can
  // notice it.
  t_.host.WriteFile("C50AB123.SNT", "");
  Type(flow,
       "Y\rP\r\r\r123 Main Street\rSpringfield\rCA\r90210\r3105551234\r1001\r"
       "011000015\r123456789\r25\rD\rS\r123456789\rY\r");
  EXPECT_EQ(t_.door.session_exit_code(), 1);
  EXPECT_EQ(flow.table_name(), "C51AB123");
  EXPECT_EQ(t_.host.ReadFile("C50AB123.DBF"), packed);
  EXPECT_EQ(Records("C51AB123"), 1u);
  EXPECT_NE(t_.Log().find("Using C51AB123.DBF."), std::string::npos);
}

TEST_F(CheckDoorTest, AFixedAmountThatIsNoAmountStopsTheDoorBeforeAnythingIsAsked) {
  for (const char* setting : {"-5", "0", "ABC", "9999999", "1E308"}) {
    CheckDoor flow(t_.door);
    Configure(flow, setting);
    EXPECT_THROW(flow.PrepareSession(), kit::ProgramHalt) << setting;
    // The amount is checked before the table is named or created, so a refused setting leaves no
    // file behind.
    EXPECT_FALSE(t_.host.FileExists("C50AB123.DBF"));
    EXPECT_NE(t_.Log().find("FORCEAMOUNT " + std::string(setting) + " is not an amount"),
              std::string::npos);
  }
}

TEST_F(CheckDoorTest, AFailedStoreSaysNotStoredAndNeverComplete) {
  platform::FaultyFileSystem faulty(t_.host.files());
  t_.host.platform().files = &faulty;
  CheckDoor flow(t_.door);
  Configure(flow);
  flow.StartUp();
  flow.PrepareSession();
  flow.ShowFirstScreen();
  // Writes fail only from here on, because PrepareSession has to create the table first.
  faulty.FailAll(platform::FaultyFileSystem::Op::kWrite, platform::dos::kWriteFault);
  Type(flow,
       "Y\rP\r\r\r123 Main Street\rSpringfield\rCA\r90210\r3105551234\r1001\r"
       "011000015\r123456789\r25\rD\rS\r123456789\r");
  // Takes the output so far, so that the texts looked for below can only come from the final "Y".
  t_.Sent();
  uint16_t code = 0;
  try {
    Type(flow, "Y\r");
  } catch (const platform::RunTimeError& error) {
    code = error.code();
  }
  EXPECT_EQ(code, platform::dos::kWriteFault);
  std::string sent = t_.Sent();
  EXPECT_NE(sent.find("could NOT be stored"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("is now complete"), std::string::npos) << sent;
  EXPECT_EQ(t_.door.session_exit_code(), 0);
  // faulty ends with this test body while t_ lives on, so the platform gets its own files back.
  t_.host.platform().files = &t_.host.files();
  EXPECT_EQ(Records("C50AB123"), 0u);
}

}  // namespace
}  // namespace pyx
