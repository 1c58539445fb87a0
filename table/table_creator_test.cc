/*
 * Builds tables with TableCreator on a fake host and compares the files it leaves with values
 * worked out by hand. The earlier tests use FinishTable, which replaces whatever file is there;
 * the later ones use EnsureTable, which must complete a file shorter than the structure and leave
 * a longer one alone. Both empty the creator's field list, so a new creator is made for each table
 * written. Failures are injected by putting a FaultyFileSystem in front of the host's files, and
 * are checked by their DOS codes.
 */
#include "table/table_creator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/fake_faulty_files.h"
#include "platform/fake_host.h"
#include "table/dbf_table.h"
#include "table/table_test_support.h"

namespace table {
namespace {

using testing::ByteAt;
using testing::ErrorCodeOf;
using testing::HeaderCount;
using testing::U16At;

// A descriptor as it must appear in the file.
std::string Descriptor(const std::string& name, char type, uint8_t width, uint8_t decimals) {
  // Zeros first: the padding after a short name and the bytes not set below must be zero in the
  // file, as AddField starts from a zeroed descriptor.
  std::string d(kDescriptorSize, '\0');
  d.replace(0, name.size(), name);
  d[kFieldTypeOffset] = type;
  d[kFieldWidthOffset] = static_cast<char>(width);
  d[kFieldDecimalsOffset] = static_cast<char>(decimals);
  return d;
}

class TableCreatorTest : public ::testing::Test {
 protected:
  // gtest constructs the fixture anew for each test, so each test gets its own host.
  platform::FakeHost host_;
};

TEST_F(TableCreatorTest, SmallTableIsWrittenByteForByte) {
  // Names are given in small letters here, so the expected bytes also show that file and field
  // names are raised to capitals.
  TableCreator creator(host_.files(), host_.clock(), "small");
  creator.AddField("name", 'C', 5, 0);
  creator.AddField("count", 'N', 6, 0);
  creator.AddField("day", 'D', 8, 0);
  creator.AddField("flag", 'L', 1, 0);
  creator.FinishTable();

  // Header bytes not set below are expected to stay zero, among them the record count of an empty
  // table.
  std::string header(kHeaderSize, '\0');
  header[0] = 0x03;
  // The test sets no clock, so this is the date the fake host starts with.
  header[1] = 96;  // 3 January 1996
  header[2] = 1;
  header[3] = 3;
  // The length is a 16-bit value with its low byte first: 161 fits in byte 8 and byte 9 stays
  // zero.
  header[8] = static_cast<char>(161);  // 32 x 4 + 33
  header[10] = 21;                     // 1 + 5 + 6 + 8 + 1
  // The literal at the end is the header terminator and then the end-of-file byte, in the order
  // StructureBytes adds them.
  std::string expected = header + Descriptor("NAME", 'C', 5, 0) + Descriptor("COUNT", 'N', 6, 0) +
                         Descriptor("DAY", 'D', 8, 0) + Descriptor("FLAG", 'L', 1, 0) + "\x0D\x1A";

  std::string bytes = host_.ReadFile("SMALL.DBF");
  EXPECT_EQ(bytes.size(), 162u);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(HeaderCount(bytes), 0u);
}

struct DefinitionCase {
  const char* name;
  char type;
  uint16_t width;
  uint8_t decimals;
  // As stored:
  const char* stored_name;  // 11 bytes, zero padded
  char stored_type;
  // The descriptor has one byte for the width, so this is the width modulo 256, while record_width
  // keeps the whole of it.
  uint8_t width_byte;
  uint8_t stored_decimals;
  uint16_t record_width;
};

TEST_F(TableCreatorTest, DefinitionsAreAdjustedAsTheirTypesRequire) {
  // The D and L rows pass widths and decimals that must be overruled. The width of 300 is stored
  // as 300 - 256 = 44, yet the record grows to 1 + 300 = 301. The last two names are exactly 11
  // characters and longer, where the cut begins to matter.
  const DefinitionCase kCases[] = {
      {"when", 'D', 10, 2, "WHEN", 'D', 8, 0, 8},
      {"ok", 'l', 5, 1, "OK", 'L', 1, 0, 1},
      {"amount", 'n', 7, 2, "AMOUNT", 'N', 7, 2, 7},
      {"text", 'C', 300, 0, "TEXT", 'C', 44, 0, 300},
      {"ELEVENCHARS", 'C', 3, 0, "ELEVENCHARS", 'C', 3, 0, 3},
      {"much_too_long_name", 'C', 3, 0, "MUCH_TOO_LO", 'C', 3, 0, 3},
  };
  for (const DefinitionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name; FinishTable replaces the file, so each pass reads its own
    // table.
    TableCreator creator(host_.files(), host_.clock(), "def");
    creator.AddField(c.name, c.type, c.width, c.decimals);
    // Checked before FinishTable, which sets the length back to 1, the deletion flag alone.
    EXPECT_EQ(creator.record_length(), 1 + c.record_width);
    creator.FinishTable();
    std::string bytes = host_.ReadFile("DEF.DBF");
    // An assertion that stops the test, as the offsets read below need a file of full length.
    ASSERT_EQ(bytes.size(), HeaderLengthFor(1) + 1);
    EXPECT_EQ(bytes.substr(kHeaderSize, kFieldNameSize),
              std::string(c.stored_name) + std::string(11 - strlen(c.stored_name), '\0'));
    EXPECT_EQ(ByteAt(bytes, kHeaderSize + kFieldTypeOffset), c.stored_type);
    EXPECT_EQ(ByteAt(bytes, kHeaderSize + kFieldWidthOffset), c.width_byte);
    EXPECT_EQ(ByteAt(bytes, kHeaderSize + kFieldDecimalsOffset), c.stored_decimals);
    EXPECT_EQ(U16At(bytes, kRecordLengthOffset), 1 + c.record_width);
    EXPECT_EQ(ByteAt(bytes, kVersionOffset), kVersionPlain);
  }
}

TEST_F(TableCreatorTest, MemoFieldMarksTheVersion) {
  TableCreator creator(host_.files(), host_.clock(), "memo");
  creator.AddField("id", 'N', 5, 0);
  // Both the small letter and the width of 4 must be corrected, to M and 10, or the version byte
  // and record length below would differ.
  creator.AddField("notes", 'm', 4, 0);
  creator.FinishTable();
  std::string bytes = host_.ReadFile("MEMO.DBF");
  EXPECT_EQ(ByteAt(bytes, kVersionOffset), kVersionWithMemo);
  EXPECT_EQ(U16At(bytes, kRecordLengthOffset), 1 + 5 + 10);
  // The memo field is the second one, so its descriptor starts one descriptor size after the
  // header.
  EXPECT_EQ(ByteAt(bytes, kHeaderSize + kDescriptorSize + kFieldWidthOffset), kMemoWidth);
}

TEST_F(TableCreatorTest, YearsFrom2000AreWrittenAsOffsetsFrom1900) {
  host_.clock().Set(platform::DateTime{2000, 12, 31, 23, 59, 0, 0, 0});
  TableCreator creator(host_.files(), host_.clock(), "y2k");
  creator.AddField("a", 'C', 1, 0);
  creator.FinishTable();
  std::string bytes = host_.ReadFile("Y2K.DBF");
  // 2000 - 1900 = 100: the year byte goes on past 99 and does not wrap to 0.
  EXPECT_EQ(ByteAt(bytes, 1), 100);
  EXPECT_EQ(ByteAt(bytes, 2), 12);
  EXPECT_EQ(ByteAt(bytes, 3), 31);
}

TEST_F(TableCreatorTest, ReplacesAnExistingFile) {
  // Much longer than the new table, so old bytes left behind would show in the size.
  host_.WriteFile("OLD.DBF", std::string(5000, 'x'));
  TableCreator creator(host_.files(), host_.clock(), "old");
  creator.AddField("a", 'C', 1, 0);
  creator.FinishTable();
  EXPECT_EQ(host_.ReadFile("OLD.DBF").size(), HeaderLengthFor(1) + 1);
}

TEST_F(TableCreatorTest, FileErrorsEndWithTheirDosCode) {
  platform::FaultyFileSystem faulty(host_.files());
  TableCreator creator(faulty, host_.clock(), "full");
  creator.AddField("a", 'C', 1, 0);
  // The create goes through and the single write of the structure is what fails.
  faulty.FailNext(platform::FaultyFileSystem::Op::kWrite, platform::dos::kDiskFull);
  EXPECT_EQ(ErrorCodeOf([&] { creator.FinishTable(); }), platform::dos::kDiskFull);

  // No field is added, because creating the file fails before the structure is built.
  TableCreator nowhere(host_.files(), host_.clock(), "NO_SUCH_DIR\\T");
  EXPECT_EQ(ErrorCodeOf([&] { nowhere.FinishTable(); }), platform::dos::kPathNotFound);
}

// A table of one C 5 field, 67 bytes when empty.
TableCreator OneFieldCreator(platform::FileSystem& files, platform::Clock& clock) {
  // A new creator for each call, since FinishTable and EnsureTable leave the field list empty.
  TableCreator creator(files, clock, "day");
  creator.AddField("name", 'C', 5, 0);
  return creator;
}

TEST_F(TableCreatorTest, EnsureTableCompletesAMissingEmptyOrCutShortTable) {
  // Written by FinishTable under the same clock, so the date bytes match what EnsureTable must
  // produce.
  const std::string whole = [&] {
    OneFieldCreator(host_.files(), host_.clock()).FinishTable();
    return host_.ReadFile("DAY.DBF");
  }();
  ASSERT_EQ(whole.size(), HeaderLengthFor(1) + 1);
  struct Case {
    const char* label;
    std::optional<std::string> before;  // nullopt: no file
  };
  // Each length is below the 65 bytes of the structure, the last by a single byte (64), so each
  // must be written again from offset 0.
  const Case kCases[] = {
      {"missing", std::nullopt},
      {"empty, as a door killed while creating it leaves it", std::string()},
      {"cut inside the header", whole.substr(0, 20)},
      {"cut inside the descriptors", whole.substr(0, 40)},
      {"cut before the terminator", whole.substr(0, HeaderLengthFor(1) - 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // Without this the whole file of the step before would remain and EnsureTable would return
    // false.
    std::remove((host_.dir() + "/DAY.DBF").c_str());
    if (c.before) host_.WriteFile("DAY.DBF", *c.before);
    EXPECT_TRUE(OneFieldCreator(host_.files(), host_.clock()).EnsureTable());
    EXPECT_EQ(host_.ReadFile("DAY.DBF"), whole);
  }
}

TEST_F(TableCreatorTest, EnsureTableNeverCutsATableAnotherProgramMade) {
  OneFieldCreator(host_.files(), host_.clock()).FinishTable();
  auto table = DbfTable::Open(host_.files(), host_.clock(), "DAY");
  table->BlankRecord();
  table->PutField("NAME", "FIRST");
  table->AppendRecord();
  table->Close();
  std::string stored = host_.ReadFile("DAY.DBF");

  EXPECT_FALSE(OneFieldCreator(host_.files(), host_.clock()).EnsureTable());
  EXPECT_EQ(host_.ReadFile("DAY.DBF"), stored);
  // Only the end-of-file byte missing: the structure is there, the next append puts it back.
  host_.WriteFile("DAY.DBF", stored.substr(0, stored.size() - 1));
  // 65 bytes of structure and one record of 6 leave 71, still not below 65, so EnsureTable returns
  // before it locks or writes.
  EXPECT_FALSE(OneFieldCreator(host_.files(), host_.clock()).EnsureTable());
  EXPECT_EQ(host_.ReadFile("DAY.DBF"), stored.substr(0, stored.size() - 1));
}

TEST_F(TableCreatorTest, EnsureTableFailuresEndWithTheirDosCodeAndTheNextRunCompletes) {
  platform::FaultyFileSystem faulty(host_.files());
  const std::pair<platform::FaultyFileSystem::Op, uint16_t> kFaults[] = {
      {platform::FaultyFileSystem::Op::kWrite, platform::dos::kDiskFull},
      {platform::FaultyFileSystem::Op::kWrite, platform::dos::kWriteFault},
      {platform::FaultyFileSystem::Op::kOpen, platform::dos::kAccessDenied},
  };
  for (auto [op, code] : kFaults) {
    std::remove((host_.dir() + "/DAY.DBF").c_str());
    // Only the next operation of this kind fails.
    faulty.FailNext(op, code);
    EXPECT_EQ(ErrorCodeOf([&] { OneFieldCreator(faulty, host_.clock()).EnsureTable(); }), code);
    // The fault is used up, so the same file system now lets the run through; true shows the
    // structure was still missing after the failure.
    EXPECT_TRUE(OneFieldCreator(faulty, host_.clock()).EnsureTable());
    EXPECT_EQ(host_.ReadFile("DAY.DBF").size(), HeaderLengthFor(1) + 1);
  }
}

}  // namespace
}  // namespace table
