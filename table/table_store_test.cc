/*
 * Runs TableStore against the files and clock of a FakeHost, checking record numbering, work
 * areas, aliases, file searches, date conversion and closing after a failed append. The tests
 * create tables through store_, open them with UseTable and append by way of StoreNext. Results
 * are read back through the store or from the bytes of the file, which show whether the header
 * count was really written. To make an append fail, a test opens the same file a second time and
 * locks the header through that handle.
 */
#include "table/table_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exit_chain.h"
#include "platform/fake_host.h"
#include "table/day_number.h"
#include "table/table_errors.h"
#include "table/table_test_support.h"

namespace table {
namespace {

using testing::ErrorCodeOf;
using testing::HeaderCount;

class TableStoreTest : public ::testing::Test {
 protected:
  void CreateTable(const std::string& name) {
    TableCreator creator = store_.NewTableCreator(name);
    creator.AddField("TRANS_ID", 'N', 5, 0);
    creator.AddField("NODE", 'C', 3, 0);
    creator.AddField("ENTRY_DATE", 'D', 8, 0);
    creator.FinishTable();
  }

  // The door's way of storing: the next number, read while the append lock is held.
  double StoreNext(const std::string& node) {
    // Declared outside the filler so that the number chosen under the lock can be returned
    // afterwards.
    double id = 0;
    store_.AppendRecordWith([&] {
      store_.GoBottom();
      // The number has to be read before BlankRecord, which replaces the last record's values with
      // blanks.
      id = store_.GetNumber("TRANS_ID") + 1;
      store_.BlankRecord();
      store_.PutNumber("TRANS_ID", id);
      store_.PutField("NODE", node);
      store_.PutDate("ENTRY_DATE", store_.Today());
    });
    return id;
  }

  // host_ is declared before store_, so it is built first and destroyed last; the store's files
  // and clock must outlive it.
  platform::FakeHost host_;
  TableStore store_{host_.files(), host_.clock()};
};

TEST_F(TableStoreTest, NumbersFollowTheLastRecordAcrossRuns) {
  CreateTable("C50AB123");
  store_.UseTable("C50AB123");
  // GetNumber reads 0 from an empty table, so the first record gets 0 + 1 = 1.
  EXPECT_EQ(StoreNext("1"), 1);
  EXPECT_EQ(StoreNext("1"), 2);
  store_.CloseTables();

  // A second store stands for a later run of the program. It opens the table by its name in lower
  // case.
  TableStore next_run(host_.files(), host_.clock());
  next_run.UseTable("c50ab123");
  next_run.GoBottom();
  EXPECT_EQ(next_run.GetNumber("TRANS_ID"), 2);
  next_run.CloseTables();

  store_.UseTable("C50AB123");
  EXPECT_EQ(StoreNext("2"), 3);
  store_.CloseTables();
  std::string bytes = host_.ReadFile("C50AB123.DBF");
  EXPECT_EQ(HeaderCount(bytes), 3u);
  // The third record's fields run together: 3 right-aligned in 5 places, "2" padded to 3, then the
  // host's date as 8 digits.
  EXPECT_NE(bytes.find("    32  19960103"), std::string::npos);
}

TEST_F(TableStoreTest, WorkAreasHoldTheirOwnTables) {
  CreateTable("FIRST");
  CreateTable("SECOND");
  store_.UseTable("FIRST");
  EXPECT_EQ(store_.current_area(), 1);
  store_.SelectArea(2);
  store_.UseTable("SECOND");
  StoreNext("2");
  StoreNext("2");
  store_.SelectArea(1);
  EXPECT_EQ(store_.Alias(), "FIRST");
  // FIRST numbers from 1 although SECOND already holds two records: numbering follows the table of
  // the current area.
  EXPECT_EQ(StoreNext("1"), 1);

  // The values next to both ends of 1 to 40, and a negative one; each must leave area 1 current.
  for (int ignored : {0, 41, -3}) {
    store_.SelectArea(ignored);
    EXPECT_EQ(store_.current_area(), 1);
  }
  store_.SelectArea(40);
  EXPECT_EQ(store_.CurrentTable(), nullptr);
  EXPECT_EQ(store_.Alias(), "");
  EXPECT_EQ(ErrorCodeOf([&] { store_.GoBottom(); }), kNoTableOpen);
  EXPECT_EQ(ErrorCodeOf([&] { store_.AppendRecord(); }), kNoTableOpen);

  store_.CloseTables();
  for (int area = 1; area <= TableStore::kAreaCount; ++area) {
    store_.SelectArea(area);
    EXPECT_EQ(store_.CurrentTable(), nullptr) << area;
  }
  EXPECT_EQ(HeaderCount(host_.ReadFile("FIRST.DBF")), 1u);
  EXPECT_EQ(HeaderCount(host_.ReadFile("SECOND.DBF")), 2u);
}

TEST_F(TableStoreTest, UseTableReplacesOrOnlyCloses) {
  CreateTable("FIRST");
  CreateTable("SECOND");
  store_.UseTable("FIRST");
  store_.UseTable("SECOND");
  EXPECT_EQ(store_.Alias(), "SECOND");
  store_.UseTable("");
  EXPECT_EQ(store_.CurrentTable(), nullptr);

  // A table that cannot be opened leaves the area empty.
  store_.UseTable("FIRST");
  // FIRST is closed before the open is tried, so the failure does not bring it back.
  EXPECT_EQ(ErrorCodeOf([&] { store_.UseTable("MISSING"); }), kTableNotFound);
  EXPECT_EQ(store_.CurrentTable(), nullptr);
}

TEST_F(TableStoreTest, AliasIsTheBareNameCutTo10Capitals) {
  std::filesystem::create_directories(host_.dir() + "/batch");
  CreateTable("batch\\longtablename");
  store_.UseTable("BATCH\\longtablename");
  // "longtablename" has 13 characters; the first 10, upper-cased, are LONGTABLEN, and the
  // directory is dropped.
  EXPECT_EQ(store_.Alias(), "LONGTABLEN");
}

TEST_F(TableStoreTest, TableFileExistsFindsFilesOnly) {
  CreateTable("C50AB123");
  std::filesystem::create_directories(host_.dir() + "/DIR.DBF");
  EXPECT_TRUE(store_.TableFileExists("C50AB123.DBF"));
  EXPECT_TRUE(store_.TableFileExists("c50ab123.dbf"));
  // A question mark stands for any one character, so this pattern finds C50AB123.DBF.
  EXPECT_TRUE(store_.TableFileExists("C5?AB123.DBF"));
  EXPECT_FALSE(store_.TableFileExists("C51AB123.DBF"));
  EXPECT_FALSE(store_.TableFileExists("DIR.DBF"));
  // A directory that does not exist gives false instead of an error.
  EXPECT_FALSE(store_.TableFileExists("NODIR\\C50AB123.DBF"));
}

TEST_F(TableStoreTest, DatesUseTodaysCentury) {
  host_.clock().Set(platform::DateTime{2000, 5, 1, 0, 0, 0, 0, 1});
  // In the year 2000 "00" reads as 2000, a leap year, so February 29 exists. "99" reads as 2099,
  // which has no such day and gives 0.
  EXPECT_EQ(store_.DayNumberFromText("02/29/00"), DayNumberOf(2000, 2, 29));
  EXPECT_EQ(store_.DayNumberFromText("02/29/99"), 0);
  EXPECT_EQ(store_.Today(), DayNumberOf(2000, 5, 1));
  EXPECT_EQ(TableStore::DayNumberToText(0), "00000000");
  EXPECT_EQ(TableStore::DayNumberToText(store_.Today()), "20000501");
}

TEST_F(TableStoreTest, TheExitChainFinishesAnInterruptedAppend) {
  CreateTable("DAY");
  store_.UseTable("DAY");
  // One complete append first, so that the header count tells the two states apart: 1 while the
  // second is unfinished, 2 once it is finished.
  StoreNext("1");
  // Another program holds the header while this one appends: the append ends with code 5
  // after writing its record.
  std::unique_ptr<platform::File> other;
  ASSERT_EQ(host_.files().Open("DAY.DBF", platform::Access::kReadWrite, platform::Share::kDenyNone,
                               &other),
            platform::dos::kOk);
  ASSERT_EQ(other->Lock(0, kHeaderUpdateSize), platform::dos::kOk);

  platform::ExitChain chain;
  chain.Install([this](platform::ExitState&) { store_.CloseTables(); });
  platform::ExitState state;
  try {
    StoreNext("1");
  } catch (const platform::RunTimeError& error) {
    // The error is kept as pending so that the chain can run after it, as at a program's exit.
    state.pending = error;
  }
  ASSERT_TRUE(state.pending.has_value());
  EXPECT_EQ(state.pending->code(), kLockNotObtained);
  EXPECT_EQ(HeaderCount(host_.ReadFile("DAY.DBF")), 1u);

  // The header must be free before the chain runs, since CloseTables needs it to finish the count.
  ASSERT_EQ(other->Unlock(0, kHeaderUpdateSize), platform::dos::kOk);
  chain.Run(state);
  EXPECT_EQ(HeaderCount(host_.ReadFile("DAY.DBF")), 2u);
  EXPECT_EQ(store_.CurrentTable(), nullptr);
}

TEST_F(TableStoreTest, CloseTablesClosesAllEvenWhenOneFails) {
  CreateTable("FIRST");
  CreateTable("SECOND");
  store_.UseTable("FIRST");
  store_.SelectArea(2);
  store_.UseTable("SECOND");
  // StoreNext works on the current area, so area 1 is selected again to make FIRST the table that
  // fails.
  store_.SelectArea(1);
  // FIRST is left with its header to update, and its header is held elsewhere.
  std::unique_ptr<platform::File> other;
  ASSERT_EQ(host_.files().Open("FIRST.DBF", platform::Access::kReadWrite,
                               platform::Share::kDenyNone, &other),
            platform::dos::kOk);
  ASSERT_EQ(other->Lock(0, kHeaderUpdateSize), platform::dos::kOk);
  EXPECT_EQ(ErrorCodeOf([&] { StoreNext("1"); }), kLockNotObtained);

  // The failure of area 1 is still raised, but only after area 2 has been closed, as the checks
  // below show.
  EXPECT_EQ(ErrorCodeOf([&] { store_.CloseTables(); }), kLockNotObtained);
  store_.SelectArea(2);
  EXPECT_EQ(store_.CurrentTable(), nullptr);
  store_.SelectArea(1);
  EXPECT_EQ(store_.CurrentTable(), nullptr);
  // The append region and the file are given up.
  EXPECT_EQ(other->Lock(kAppendRegionBase + 300, 10), platform::dos::kOk);
}

}  // namespace
}  // namespace table
