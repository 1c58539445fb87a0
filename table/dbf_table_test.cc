/*
 * Checks DBF table files down to their bytes: the tests drive DbfTable through opening,
 * positioning, field access, appending and closing, then compare its view with the raw file kept
 * by a fake host. The fixture builds an empty four-field table before each test. Damage tests
 * write altered bytes back before opening again, and a fault-injecting file system fails a chosen
 * open, read or write. One order of work runs through the append tests: lock the append region,
 * fill the buffer, write the record, then lock and update the header. Lock tests open the file a
 * second time to play another program.
 */
#include "table/dbf_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/fake_faulty_files.h"
#include "platform/fake_host.h"
#include "table/day_number.h"
#include "table/dos_file.h"
#include "table/table_creator.h"
#include "table/table_errors.h"
#include "table/table_test_support.h"

namespace table {
namespace {

using testing::ByteAt;
using testing::ErrorCodeOf;
using testing::HeaderCount;
using testing::U16At;

// The table of the edge cases: C 5, N 6.0, D 8, L 1; header length 161, record length 21.
constexpr size_t kSmallHeader = 161;
// The deletion flag takes one byte ahead of the fields: 1 + 5 + 6 + 8 + 1 = 21.
constexpr size_t kSmallRecord = 21;
constexpr const char* kSmallFile = "SMALL.DBF";

class DbfTableTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateSmallTable(); }

  // The widths and order here fix the offsets used throughout the tests, so a change to a field
  // also changes kSmallHeader, kSmallRecord and the literal record strings.
  void CreateSmallTable() {
    TableCreator creator(host_.files(), host_.clock(), "small");
    creator.AddField("NAME", 'C', 5, 0);
    creator.AddField("COUNT", 'N', 6, 0);
    creator.AddField("DAY", 'D', 8, 0);
    creator.AddField("FLAG", 'L', 1, 0);
    creator.FinishTable();
  }

  // A null pointer selects the host's own file system; fault tests pass a wrapper around it, so
  // both routes reach the same file.
  std::unique_ptr<DbfTable> Open(platform::FileSystem* files = nullptr) {
    return DbfTable::Open(files ? *files : host_.files(), host_.clock(), "small");
  }

  // Appends one record NAME=name, COUNT=count.
  void Append(DbfTable& table, const std::string& name, double count) {
    table.BlankRecord();
    table.PutField("NAME", name);
    table.PutNumber("COUNT", count);
    table.PutDate("DAY", DayNumberOf(1996, 1, 3));
    table.PutLogical("FLAG", true);
    table.AppendRecord();
  }

  std::string Bytes() const { return host_.ReadFile(kSmallFile); }
  void SetBytes(const std::string& bytes) { host_.WriteFile(kSmallFile, bytes); }
  // Records count from 1: record 1 starts at byte 161 and record 2 at 182. Passing 0 would land at
  // 140, inside the header.
  std::string RecordBytes(size_t n) const {
    return Bytes().substr(kSmallHeader + (n - 1) * kSmallRecord, kSmallRecord);
  }

  // Holds the files and the clock that the tables are opened with; the tables are locals of the
  // test bodies, so they are gone before the host is.
  platform::FakeHost host_;
};

TEST_F(DbfTableTest, OpensWithTheStructureOfItsFields) {
  auto table = Open();
  EXPECT_EQ(table->state(), TableState::kOpen);
  EXPECT_TRUE(table->shared());
  EXPECT_EQ(table->header_length(), kSmallHeader);
  EXPECT_EQ(table->record_length(), kSmallRecord);
  EXPECT_EQ(table->record_count(), 0u);
  EXPECT_EQ(table->current_record(), 0u);
  ASSERT_EQ(table->fields().size(), 4u);
  // Position 0 is the deletion flag, and each field starts where the one before it ends: 1, 1 + 5
  // = 6, 6 + 6 = 12, 12 + 8 = 20.
  const size_t kPositions[] = {1, 6, 12, 20};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table->fields()[i].position, kPositions[i]);
    EXPECT_EQ(table->fields()[i].number, static_cast<int>(i + 1));
  }
  // No record has been read yet, so the buffer must already be blank at full record length.
  EXPECT_EQ(table->record(), std::string(kSmallRecord, ' '));
}

TEST_F(DbfTableTest, OneAppendGrowsTheFileByOneRecordAndDatesTheHeader) {
  // Set after the fixture created the table, so the date found in the header below must come from
  // the append and not from the creation.
  host_.clock().Set(platform::DateTime{2001, 7, 4, 12, 0, 0, 0, 3});
  auto table = Open();
  Append(*table, "ALICE", 42);
  std::string bytes = Bytes();
  // The record takes the place of the old end-of-file byte at 161 and a new one follows it, so the
  // file grows by 21 bytes, not 22.
  EXPECT_EQ(bytes.size(), kSmallHeader + kSmallRecord + 1);  // 183
  EXPECT_EQ(ByteAt(bytes, bytes.size() - 1), kEndOfFile);
  EXPECT_EQ(HeaderCount(bytes), 1u);
  // The header keeps the year as an offset from 1900: 2001 - 1900 = 101.
  EXPECT_EQ(ByteAt(bytes, 1), 101);
  EXPECT_EQ(ByteAt(bytes, 2), 7);
  EXPECT_EQ(ByteAt(bytes, 3), 4);
  // A blank deletion flag, NAME filling its 5 bytes, 42 right-justified in 6, the date as eight
  // digits and the logical as T.
  EXPECT_EQ(RecordBytes(1), " ALICE    4219960103T");
  EXPECT_EQ(table->record_count(), 1u);
  EXPECT_EQ(table->current_record(), 1u);
  EXPECT_EQ(table->state(), TableState::kOpen);
  // Header and record lengths and the reserved bytes are never rewritten.
  EXPECT_EQ(U16At(bytes, kHeaderLengthOffset), kSmallHeader);
  EXPECT_EQ(U16At(bytes, kRecordLengthOffset), kSmallRecord);
  EXPECT_EQ(bytes.substr(12, 20), std::string(20, '\0'));
}

TEST_F(DbfTableTest, RecordsRoundTripThroughTheFile) {
  {
    auto table = Open();
    Append(*table, "ALICE", 42);
    Append(*table, "BOB", -7);
    Append(*table, "CAROLINE", 123456);
    // Closing and opening anew makes the checks below read what reached the file rather than what
    // is left in a buffer.
    table->Close();
  }
  auto table = Open();
  EXPECT_EQ(table->record_count(), 3u);
  table->GoTop();
  EXPECT_EQ(table->current_record(), 1u);
  EXPECT_EQ(table->FieldText("name"), "ALICE");
  EXPECT_EQ(table->GetNumber("COUNT"), 42);
  table->ReadRecord(2);
  // The text comes back at full field width, with its padding: three letters and two blanks.
  EXPECT_EQ(table->FieldText("NAME"), "BOB  ");
  EXPECT_EQ(table->GetNumber("COUNT"), -7);
  EXPECT_EQ(table->FieldText("DAY"), "19960103");
  EXPECT_EQ(table->FieldText("FLAG"), "T");
  table->GoBottom();
  EXPECT_EQ(table->current_record(), 3u);
  // CAROLINE has 8 letters and NAME holds 5, so the tail was cut when it was put. The number
  // 123456 fits its 6 places exactly.
  EXPECT_EQ(table->FieldText("NAME"), "CAROL");
  EXPECT_EQ(table->GetNumber("COUNT"), 123456);
  EXPECT_FALSE(table->eof());
}

TEST_F(DbfTableTest, EmptyTableReadsNothingAndSetsBothFlags) {
  auto table = Open();
  // With no record to stand on, neither move raises an error; both flags are set and the blank
  // buffer reads as the number 0.
  table->GoBottom();
  EXPECT_TRUE(table->eof());
  EXPECT_TRUE(table->bof());
  EXPECT_EQ(table->GetNumber("COUNT"), 0);
  table->GoTop();
  EXPECT_TRUE(table->eof());
  EXPECT_TRUE(table->bof());
}

TEST_F(DbfTableTest, ReadingOutsideTheRecords) {
  auto table = Open();
  Append(*table, "ALICE", 1);
  EXPECT_EQ(ErrorCodeOf([&] { table->ReadRecord(0); }), kRecordNumberBelowOne);
  EXPECT_EQ(ErrorCodeOf([&] { table->ReadRecord(-5); }), kRecordNumberBelowOne);
  // One past the last record is a legal position that sets eof, whereas numbers below 1 raise an
  // error.
  table->ReadRecord(2);
  EXPECT_TRUE(table->eof());
  EXPECT_FALSE(table->bof());
}

TEST_F(DbfTableTest, DeletedRecordsReadLikeLiveOnes) {
  {
    auto table = Open();
    Append(*table, "ALICE", 1);
    Append(*table, "BOB", 2);
  }
  std::string bytes = Bytes();
  // Offset 161 is the first byte of record 1, its deletion flag; an asterisk there marks the
  // record as deleted.
  bytes[kSmallHeader] = '*';
  SetBytes(bytes);
  auto table = Open();
  table->GoTop();
  EXPECT_TRUE(table->deleted());
  EXPECT_EQ(table->FieldText("NAME"), "ALICE");
  table->GoBottom();
  EXPECT_FALSE(table->deleted());
}

TEST_F(DbfTableTest, PutAndGetFollowTheFieldTypes) {
  TableCreator creator(host_.files(), host_.clock(), "types");
  creator.AddField("TEXT", 'C', 6, 0);
  creator.AddField("AMOUNT", 'N', 7, 2);
  creator.AddField("WHEN", 'D', 8, 0);
  creator.AddField("OK", 'L', 1, 0);
  creator.AddField("NOTE", 'M', 10, 0);
  creator.FinishTable();
  auto table = DbfTable::Open(host_.files(), host_.clock(), "types");
  // Kept to compare with the buffer after BlankRecord at the end of the test.
  std::string blank = std::string(table->record());

  // Written with two decimals this is 1234567.50, ten characters for seven places. The leftmost
  // digits are lost and 4567.50 remains, with no error raised.
  table->PutNumber("AMOUNT", 1234567.5);
  EXPECT_EQ(table->FieldText("AMOUNT"), "4567.50");
  table->PutNumber("amount ", 12.5);  // names are found upper-cased, without trailing blanks
  EXPECT_EQ(table->FieldText("AMOUNT"), "  12.50");
  EXPECT_EQ(table->GetNumber("AMOUNT"), 12.5);
  // Text put into a number field is right-justified as it stands: no decimals are added, so 42
  // does not become 42.00.
  table->PutField("AMOUNT", "42");
  EXPECT_EQ(table->FieldText("AMOUNT"), "     42");
  EXPECT_EQ(table->GetNumber("AMOUNT"), 42);
  table->PutField("AMOUNT", "");
  EXPECT_EQ(table->GetNumber("AMOUNT"), 0);

  // Character fields lose the end of a value that is too long, the opposite side from the number
  // above.
  table->PutField("TEXT", "ABCDEFGH");
  EXPECT_EQ(table->FieldText("TEXT"), "ABCDEF");
  table->PutDate("WHEN", DayNumberOf(2000, 2, 29));
  EXPECT_EQ(table->FieldText("WHEN"), "20000229");
  // PutField does not ask for a complete date: four digits are stored and padded on the right.
  table->PutField("WHEN", "1999");
  EXPECT_EQ(table->FieldText("WHEN"), "1999    ");
  table->PutLogical("OK", false);
  EXPECT_EQ(table->FieldText("OK"), "F");
  // A memo field is right-justified like a number, so 17 follows eight blanks in its ten places.
  table->PutField("NOTE", "17");
  EXPECT_EQ(table->FieldText("NOTE"), "        17");

  // An unknown name changes nothing for PutField and ends the typed operations.
  std::string before = std::string(table->record());
  table->PutField("NOSUCH", "XYZ");
  EXPECT_EQ(table->record(), before);
  // Each lambda works on the one table through a reference, so the cases run against the same
  // buffer, one after the other.
  struct {
    const char* what;
    std::function<void()> action;
    uint16_t code;
  } const kErrors[] = {
      {"PutNumber unknown", [&] { table->PutNumber("NOSUCH", 1); }, kNoSuchField},
      {"GetNumber unknown", [&] { table->GetNumber("NOSUCH"); }, kNoSuchField},
      {"PutDate unknown", [&] { table->PutDate("NOSUCH", 2451545); }, kNoSuchField},
      {"PutLogical unknown", [&] { table->PutLogical("NOSUCH", true); }, kNoSuchField},
      {"PutNumber on C", [&] { table->PutNumber("TEXT", 1); }, kWrongFieldType},
      {"GetNumber on D", [&] { table->GetNumber("WHEN"); }, kWrongFieldType},
      {"PutDate on N", [&] { table->PutDate("AMOUNT", 2451545); }, kWrongFieldType},
      {"PutLogical on C", [&] { table->PutLogical("TEXT", true); }, kWrongFieldType},
  };
  for (const auto& e : kErrors) {
    EXPECT_EQ(ErrorCodeOf(e.action), e.code) << e.what;
    // Compared after each case, so an operation that altered the buffer before raising would be
    // reported under its own label.
    EXPECT_EQ(table->record(), before) << e.what;
  }

  table->BlankRecord();
  EXPECT_EQ(table->record(), blank);
}

TEST_F(DbfTableTest, GetNumberReadsBlankPaddedNumbers) {
  auto table = Open();
  // Five characters for six places: one more blank is added in front of the three already there.
  table->PutField("COUNT", "   42");
  EXPECT_EQ(table->FieldText("COUNT"), "    42");
  EXPECT_EQ(table->GetNumber("COUNT"), 42);
  table->PutField("COUNT", "");
  EXPECT_EQ(table->GetNumber("COUNT"), 0);
  // A digit followed by a letter makes the whole text count as 0; the leading 4 is not taken as a
  // partial result.
  table->PutField("COUNT", "4x2");
  EXPECT_EQ(table->GetNumber("COUNT"), 0);
}

// Corrupting bytes of a valid table at known offsets.
struct CorruptionCase {
  // Names the case in the failure message, since one loop runs them all.
  const char* what;
  // Edits its own copy of a sound one-record file in place, and may also change its length.
  std::function<void(std::string&)> corrupt;
  uint16_t code;  // 0: the table opens
};

TEST_F(DbfTableTest, DamagedOrForeignFilesEndWithTheirCode) {
  {
    auto table = Open();
    Append(*table, "ALICE", 1);
  }
  const std::string good = Bytes();
  // The sound file has 183 bytes, and each entry breaks one relation within it. Setting byte 9 to
  // 0x10 turns the header length 0x00A1 into 0x10A1, or 4257, past the end of the file. A record
  // length of 20 is one short of the 21 that the flag and fields need. A wrong count of 99 does no
  // harm, because the file size decides: (183 - 161) / 21 gives 1.
  const CorruptionCase kCases[] = {
      {"version 0x04", [](std::string& b) { b[0] = 0x04; }, kNotATable},
      {"version 0x30", [](std::string& b) { b[0] = 0x30; }, kNotATable},
      {"version 0x83", [](std::string& b) { b[0] = static_cast<char>(0x83); }, 0},
      {"version 0x8B", [](std::string& b) { b[0] = static_cast<char>(0x8B); }, 0},
      {"version 0xF5", [](std::string& b) { b[0] = static_cast<char>(0xF5); }, 0},
      {"empty file", [](std::string& b) { b.clear(); }, kTableCutShort},
      {"header cut", [](std::string& b) { b.resize(20); }, kTableCutShort},
      {"descriptors cut", [](std::string& b) { b.resize(100); }, kTableCutShort},
      {"header length 10", [](std::string& b) { b[8] = 10, b[9] = 0; }, kNotATable},
      {"header length beyond the file", [](std::string& b) { b[9] = 0x10; }, kTableCutShort},
      {"record length 0", [](std::string& b) { b[10] = 0, b[11] = 0; }, kNotATable},
      {"record shorter than its fields", [](std::string& b) { b[10] = 20; }, kNotATable},
      {"field wider than the record",
       [](std::string& b) { b[kHeaderSize + kFieldWidthOffset] = static_cast<char>(200); },
       kNotATable},
      {"a text file", [](std::string& b) { b = std::string(400, 'x'); }, kNotATable},
      {"record count in the header wrong", [](std::string& b) { b[4] = 99; }, 0},
      {"terminator missing", [](std::string& b) { b[kSmallHeader - 1] = 'Q'; }, 0},
  };
  for (const CorruptionCase& c : kCases) {
    std::string bytes = good;
    c.corrupt(bytes);
    SetBytes(bytes);
    std::unique_ptr<DbfTable> table;
    // When Open raises, the assignment does not happen and table stays null, which the check below
    // uses to tell refused files from opened ones.
    EXPECT_EQ(ErrorCodeOf([&] { table = Open(); }), c.code) << c.what;
    if (table) {
      EXPECT_EQ(table->record_count(), 1u) << c.what;
      table->GoBottom();
      EXPECT_EQ(table->FieldText("NAME"), "ALICE") << c.what;
    }
  }
}

TEST_F(DbfTableTest, RandomlyDamagedStructuresOpenOrEndWithARunTimeError) {
  {
    auto table = Open();
    Append(*table, "ALICE", 1);
    Append(*table, "BOB", 2);
  }
  const std::string good = Bytes();
  // A fixed seed makes the generator give the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(1996);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = good;
    // A few bytes of the header and descriptors overwritten, sometimes the file cut.
    for (int i = 0; i < 1 + round % 4; ++i) {
      bytes[random() % kSmallHeader] = static_cast<char>(random());
    }
    // Done after the damage, so that the version byte does not get the file refused before its
    // lengths and descriptors are looked at.
    bytes[0] = static_cast<char>(kOpenableVersions[random() % kOpenableVersions.size()]);
    // Every fifth round shortens the 204-byte file to between 0 and 203 bytes, which can cut it
    // within the header, the descriptors or the records.
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    SetBytes(bytes);
    // Just the run-time error is caught; another exception, or a crash, fails the test.
    try {
      auto table = Open();
      table->GoTop();
      table->GoBottom();
      for (const Field& field : table->fields()) {
        // Twenty characters overflow many field widths, so the clipping is tried against whatever
        // positions and widths the damaged descriptors gave.
        table->PutField(field.name, "12345678901234567890");
        if (field.type == kNumberField) table->GetNumber(field.name);
      }
      table->AppendRecord();
      // Puts and appends must leave the buffer at record length; a field reaching past the end
      // would show here as a grown record.
      ASSERT_EQ(table->record().size(), table->record_length());
    } catch (const platform::RunTimeError&) {
      // Refusing the file is a right answer too.
    }
  }
}

// A table on a file the program holds (a day table whose gate it has): the table appends
// through it and lets go of it when closed, leaving the holder's open and its locks alone.
TEST_F(DbfTableTest, ATableInAHeldFileLeavesTheFileToItsHolder) {
  std::unique_ptr<platform::File> opened;
  ASSERT_EQ(OpenShared(host_.files(), kSmallFile, &opened), platform::dos::kOk);
  // Shared ownership lets the table and this test hold the same open file; it closes when the last
  // of them lets go.
  std::shared_ptr<platform::File> held = std::move(opened);
  constexpr int64_t kHoldersLock = 0x30000000;  // a byte of the holder's own, as a gate
  ASSERT_EQ(held->Lock(kHoldersLock, 1), platform::dos::kOk);
  // Passes a copy of the pointer, so closing the table drops one share and held keeps the file
  // open.
  auto table = DbfTable::OpenIn(host_.files(), host_.clock(), "small", held);
  Append(*table, "ONE", 1);
  table->Close();
  table.reset();
  EXPECT_EQ(HeaderCount(Bytes()), 1u);
  EXPECT_EQ(held->Unlock(kHoldersLock, 1), platform::dos::kOk);  // the holder's lock was kept
  int64_t size = 0;
  // Asking through the holder's own pointer shows that the file is still open and includes the
  // record the table appended: 161 + 21 + 1 = 183 bytes.
  EXPECT_EQ(held->Size(&size), platform::dos::kOk);
  EXPECT_EQ(size, static_cast<int64_t>(kSmallHeader + kSmallRecord + 1));
}

// A file that was short when it was opened and was completed since opens as a table.
TEST_F(DbfTableTest, AFileCompletedSinceItsOpenIsReadWhole) {
  std::string whole = Bytes();
  // Emptied before the open, so the file object remembers a size of 0 although the whole table is
  // back before DbfTable sees it.
  SetBytes("");
  std::unique_ptr<platform::File> opened;
  ASSERT_EQ(OpenShared(host_.files(), kSmallFile, &opened), platform::dos::kOk);
  ASSERT_EQ(opened->size_at_open(), 0);
  SetBytes(whole);
  // The table has to ask for the present size here. Going by the size at open, 0, it would take
  // the file for one cut short.
  auto table = DbfTable::OpenIn(host_.files(), host_.clock(), "small", std::move(opened));
  EXPECT_EQ(table->fields().size(), 4u);
  EXPECT_EQ(table->record_count(), 0u);
}

TEST_F(DbfTableTest, MissingTableEndsWithCode2) {
  EXPECT_EQ(ErrorCodeOf([&] { DbfTable::Open(host_.files(), host_.clock(), "absent"); }),
            kTableNotFound);
  // A missing directory gives the same code as a missing file, so callers have one case to handle.
  EXPECT_EQ(ErrorCodeOf([&] { DbfTable::Open(host_.files(), host_.clock(), "NODIR\\absent"); }),
            kTableNotFound);
}

TEST_F(DbfTableTest, ReadFailureEndsWithItsDosCode) {
  platform::FaultyFileSystem faulty(host_.files());
  // The failure hits a read inside Open, after the file itself was opened; the second case below
  // fails the opening instead. Both codes must come through unchanged.
  faulty.FailNext(platform::FaultyFileSystem::Op::kRead, platform::dos::kReadFault);
  EXPECT_EQ(ErrorCodeOf([&] { Open(&faulty); }), platform::dos::kReadFault);
  faulty.FailNext(platform::FaultyFileSystem::Op::kOpen, platform::dos::kSharingViolation);
  EXPECT_EQ(ErrorCodeOf([&] { Open(&faulty); }), platform::dos::kSharingViolation);
}

// --- What a crash in the middle of an append leaves, and how the next append puts it right.

TEST_F(DbfTableTest, AppendAfterAMissingEndOfFileByte) {
  {
    auto table = Open();
    Append(*table, "ALICE", 1);
  }
  std::string bytes = Bytes();
  // Leaves 182 bytes, still one whole record by size: (182 - 161) / 21 = 1. The next record then
  // starts at 182, where the missing byte would have been.
  bytes.pop_back();  // the 1Ah
  SetBytes(bytes);

  auto table = Open();
  EXPECT_EQ(table->record_count(), 1u);
  Append(*table, "BOB", 2);
  bytes = Bytes();
  EXPECT_EQ(bytes.size(), kSmallHeader + 2 * kSmallRecord + 1);
  EXPECT_EQ(ByteAt(bytes, bytes.size() - 1), kEndOfFile);
  EXPECT_EQ(RecordBytes(1).substr(0, 6), " ALICE");
  EXPECT_EQ(RecordBytes(2).substr(0, 6), " BOB  ");
  EXPECT_EQ(HeaderCount(bytes), 2u);
}

TEST_F(DbfTableTest, AppendOverAHalfWrittenRecord) {
  {
    auto table = Open();
    Append(*table, "ALICE", 1);
  }
  // A crash while writing the second record: 10 of its 21 bytes, no 1Ah, header count 1.
  std::string bytes = Bytes();
  bytes.pop_back();
  // The file now has 182 + 10 = 192 bytes, and (192 - 161) / 21 rounds down to 1, so the fragment
  // does not count as a record.
  bytes += " HALFWRITT";
  SetBytes(bytes);

  auto table = Open();
  EXPECT_EQ(table->record_count(), 1u);
  table->GoBottom();
  EXPECT_EQ(table->current_record(), 1u);
  EXPECT_EQ(table->FieldText("NAME"), "ALICE");
  Append(*table, "BOB", 2);
  bytes = Bytes();
  EXPECT_EQ(bytes.size(), kSmallHeader + 2 * kSmallRecord + 1);
  // The whole record is compared, since remains of HALFWRITT would show if the append had started
  // after the fragment instead of over it.
  EXPECT_EQ(RecordBytes(2), " BOB       219960103T");
  EXPECT_EQ(ByteAt(bytes, bytes.size() - 1), kEndOfFile);
  EXPECT_EQ(HeaderCount(bytes), 2u);
  EXPECT_EQ(table->current_record(), 2u);
}

TEST_F(DbfTableTest, AppendAfterAHeaderLeftBehind) {
  {
    auto table = Open();
    Append(*table, "ALICE", 1);
    Append(*table, "BOB", 2);
  }
  // A crash between writing the record and updating the header.
  std::string bytes = Bytes();
  // Changes the low byte of the count from 2 to 1 while both records stay in the file.
  bytes[kRecordCountOffset] = 1;
  SetBytes(bytes);

  auto table = Open();
  EXPECT_EQ(table->record_count(), 2u);  // from the file size, not the header
  Append(*table, "CAROL", 3);
  // The append stores the count it derived from the size, 2 + 1 = 3; adding one to the stale
  // header would have given 2.
  EXPECT_EQ(HeaderCount(Bytes()), 3u);
}

TEST_F(DbfTableTest, FailedRecordWriteLeavesNoRecordAndNoHeaderUpdateToFinish) {
  platform::FaultyFileSystem faulty(host_.files());
  auto table = Open(&faulty);
  Append(*table, "ALICE", 1);
  // Armed after the first append, so it strikes the first write of the second one, which is the
  // record and not the header.
  faulty.FailNext(platform::FaultyFileSystem::Op::kWrite, platform::dos::kDiskFull);
  EXPECT_EQ(ErrorCodeOf([&] { Append(*table, "BOB", 2); }), platform::dos::kDiskFull);
  // Not appending: the record is not in the file, so the store does not count it as stored.
  EXPECT_EQ(table->state(), TableState::kOpen);
  table->Close();
  EXPECT_EQ(table->state(), TableState::kClosed);
  std::string bytes = Bytes();
  // Nothing of the failed record remains: the size is that of one record and its end-of-file byte.
  EXPECT_EQ(bytes.size(), kSmallHeader + kSmallRecord + 1);
  EXPECT_EQ(HeaderCount(bytes), 1u);
  // Closing again is harmless.
  table->Close();
}

TEST_F(DbfTableTest, FailedHeaderUpdateLeavesTheRecordAndTheHeaderToClose) {
  platform::FaultyFileSystem faulty(host_.files());
  auto table = Open(&faulty);
  // Lets one write pass, the record, and fails the one after it, the header update.
  faulty.FailAfter(platform::FaultyFileSystem::Op::kWrite, 1, platform::dos::kWriteFault);
  EXPECT_EQ(ErrorCodeOf([&] { Append(*table, "ALICE", 1); }), platform::dos::kWriteFault);
  // This state tells Close that a record is in the file but not yet in the header count; Close
  // then finishes the header.
  EXPECT_EQ(table->state(), TableState::kAppending);
  table->Close();
  std::string bytes = Bytes();
  EXPECT_EQ(bytes.size(), kSmallHeader + kSmallRecord + 1);
  EXPECT_EQ(HeaderCount(bytes), 1u);
}

// --- Locks.

class DbfTableLockTest : public DbfTableTest {
 protected:
  // A second open of the table, as another program has it.
  std::unique_ptr<platform::File> OtherOpen() {
    // A separate open file, so its locks conflict with those of the table under test.
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(host_.files().Open(kSmallFile, platform::Access::kReadWrite,
                                 platform::Share::kDenyNone, &file),
              platform::dos::kOk);
    return file;
  }
  // The region moves with the file size, so each append shifts it by 21 bytes. Take the value
  // again after an append, or the lock tried will be on the previous place.
  int64_t AppendRegionOffset() { return kAppendRegionBase + int64_t(Bytes().size()); }
};

TEST_F(DbfTableLockTest, AppendRegionHeldElsewhereEndsWithCode5AfterAllTries) {
  auto table = Open();
  auto other = OtherOpen();
  // Covers 22 bytes, a record and its end-of-file byte, the same stretch the table asks for.
  ASSERT_EQ(other->Lock(AppendRegionOffset(), kSmallRecord + 1), platform::dos::kOk);
  int64_t start = host_.clock().MonotonicMs();
  EXPECT_EQ(ErrorCodeOf([&] { Append(*table, "ALICE", 1); }), kLockNotObtained);
  // The waits lie between the tries, so there is one fewer of them than tries.
  EXPECT_EQ(host_.clock().MonotonicMs() - start, (kLockTries - 1) * int64_t{kLockRetryDelayMs});
  // The lock comes before the write, so the file keeps its 162 bytes and the state stays open.
  EXPECT_EQ(Bytes().size(), kSmallHeader + 1);
  EXPECT_EQ(table->state(), TableState::kOpen);

  // Released, the next append goes through.
  ASSERT_EQ(other->Unlock(AppendRegionOffset(), kSmallRecord + 1), platform::dos::kOk);
  Append(*table, "ALICE", 1);
  EXPECT_EQ(HeaderCount(Bytes()), 1u);
}

TEST_F(DbfTableLockTest, HeaderHeldElsewhereKeepsTheRecordAndCloseFinishesTheHeader) {
  auto table = Open();
  auto other = OtherOpen();
  // Blocks the header alone; the append region is free, so the record gets written before the
  // append fails.
  ASSERT_EQ(other->Lock(0, kHeaderUpdateSize), platform::dos::kOk);
  EXPECT_EQ(ErrorCodeOf([&] { Append(*table, "ALICE", 1); }), kLockNotObtained);
  EXPECT_EQ(table->state(), TableState::kAppending);
  EXPECT_EQ(Bytes().size(), kSmallHeader + kSmallRecord + 1);  // the record stays
  EXPECT_EQ(HeaderCount(Bytes()), 0u);

  ASSERT_EQ(other->Unlock(0, kHeaderUpdateSize), platform::dos::kOk);
  // With the header free again, Close obtains it and writes the count that the append could not.
  table->Close();
  EXPECT_EQ(HeaderCount(Bytes()), 1u);
}

TEST_F(DbfTableLockTest, FillRunsUnderTheAppendLockAndItsErrorReleasesIt) {
  auto table = Open();
  auto other = OtherOpen();
  int64_t region = AppendRegionOffset();
  uint16_t seen_by_other = platform::dos::kOk;
  // The callback fills the buffer while the append region is locked; the attempt by the other
  // program inside it must therefore be refused.
  table->AppendRecord([&] {
    seen_by_other = other->Lock(region, kSmallRecord + 1);
    table->BlankRecord();
    table->PutField("NAME", "ALICE");
  });
  EXPECT_EQ(seen_by_other, platform::dos::kLockViolation);
  EXPECT_EQ(RecordBytes(1).substr(0, 6), " ALICE");

  // Taken again because the append above moved the region on by one record.
  region = AppendRegionOffset();
  EXPECT_EQ(ErrorCodeOf([&] { table->AppendRecord([&] { table->PutNumber("NOSUCH", 1); }); }),
            kNoSuchField);
  EXPECT_EQ(table->state(), TableState::kOpen);
  EXPECT_EQ(Bytes().size(), kSmallHeader + kSmallRecord + 1);
  // This lock can succeed only if the table let go of the region when the callback raised its
  // error.
  EXPECT_EQ(other->Lock(region, kSmallRecord + 1), platform::dos::kOk);
}

TEST_F(DbfTableLockTest, NumberReadUnderTheLockSeesRecordsAppendedSinceOpening) {
  auto mine = Open();
  auto theirs = Open();
  // Reading the last number and storing the next one both happen under the append lock. Read
  // before it, two programs could see the same last record and give out the same number. In an
  // empty table the blank buffer reads as 0, so the first number is 1.
  auto next_id = [](DbfTable& table) {
    table.AppendRecord([&] {
      table.GoBottom();
      double id = table.GetNumber("COUNT") + 1;
      // GoBottom left the last record in the buffer; without blanking, its other fields would be
      // carried into the new record.
      table.BlankRecord();
      table.PutNumber("COUNT", id);
    });
  };
  next_id(*mine);
  // Must find the record written through the first table and give 2; trusting the count from its
  // own opening would give 1 again.
  next_id(*theirs);  // opened when the table was empty
  next_id(*mine);
  auto check = Open();
  for (int n = 1; n <= 3; ++n) {
    check->ReadRecord(n);
    EXPECT_EQ(check->GetNumber("COUNT"), n);
  }
  EXPECT_EQ(HeaderCount(Bytes()), 3u);
}

// Files of a file system without byte-range locks: every lock request answers 1.
class NoLockingFileSystem : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  uint16_t Open(std::string_view path, platform::Access access, platform::Share share,
                std::unique_ptr<platform::File>* out) override {
    uint16_t code = FaultyFileSystem::Open(path, access, share, out);
    // Wraps the file just opened; a failed open passes its code on and leaves the pointer as the
    // base class set it.
    if (code == platform::dos::kOk) *out = std::make_unique<NoLockingFile>(std::move(*out));
    return code;
  }

 private:
  // Hands each operation on to the real file except locking and unlocking, which are refused here
  // without reaching it.
  class NoLockingFile : public platform::File {
   public:
    explicit NoLockingFile(std::unique_ptr<platform::File> base) : base_(std::move(base)) {}
    uint16_t Read(void* buf, size_t len, size_t* got) override {
      return base_->Read(buf, len, got);
    }
    uint16_t Write(const void* buf, size_t len) override { return base_->Write(buf, len); }
    uint16_t Seek(int64_t offset) override { return base_->Seek(offset); }
    uint16_t SeekEnd() override { return base_->SeekEnd(); }
    int64_t Tell() const override { return base_->Tell(); }
    uint16_t Size(int64_t* size) override { return base_->Size(size); }
    uint16_t Truncate() override { return base_->Truncate(); }
    uint16_t Lock(int64_t, int64_t) override { return platform::dos::kInvalidFunction; }
    uint16_t Unlock(int64_t, int64_t) override { return platform::dos::kInvalidFunction; }
    uint16_t Commit() override { return base_->Commit(); }
    uint16_t Reserve(int64_t bytes) override { return base_->Reserve(bytes); }

   private:
    std::unique_ptr<platform::File> base_;
  };
};

TEST_F(DbfTableLockTest, WithoutLockingSupportTheTableTakesNoLocks) {
  NoLockingFileSystem files(host_.files());
  auto table = Open(&files);
  // Locks held through another file system do not stop it: after its first request it never
  // asks again.
  auto other = OtherOpen();
  // Would stop the header update if the table still insisted on its locks.
  ASSERT_EQ(other->Lock(0, kHeaderUpdateSize), platform::dos::kOk);
  Append(*table, "ALICE", 1);
  // The answer to the first lock request turned sharing off for this table.
  EXPECT_FALSE(table->shared());
  EXPECT_EQ(HeaderCount(Bytes()), 1u);
}

TEST_F(DbfTableLockTest, CloseReleasesEveryLock) {
  auto table = Open();
  Append(*table, "ALICE", 1);
  table->Close();
  // Opened after the close, this file finds both the header and the next append region free.
  auto other = OtherOpen();
  EXPECT_EQ(other->Lock(0, kHeaderUpdateSize), platform::dos::kOk);
  EXPECT_EQ(other->Lock(AppendRegionOffset(), kSmallRecord + 1), platform::dos::kOk);
  // A closed table refuses to move and raises its own code, not a DOS file error.
  EXPECT_EQ(ErrorCodeOf([&] { table->GoTop(); }), kNoTableOpen);
}

}  // namespace
}  // namespace table
