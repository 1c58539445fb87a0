/*
 * Checks how day files are found, read and turned into CSV and JSON text, working on an in-memory
 * fake host. The fixture builds check tables through the real table creator and writes paperless
 * files as raw bytes, then hands the host's files and clock to the functions under test. Expected
 * output is compared byte for byte, so column order, masking, quoting and CRLF line ends are all
 * pinned here. The plain tests at the end need no host and cover the date, amount, JSON and CSV
 * conversions alone.
 */
#include "tools/transaction_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_host.h"
#include "table/dbf_table.h"
#include "table/table_creator.h"

namespace tools {
namespace {

// A paperless record as the door writes it: a quote inside the name is not escaped.
const std::string kDebitLine =
    "03/05/96,123456789,07/04/70,\"JOHN \"JJ\" DOE\",3105551234,\"1 MAIN ST, APT 2\","
    "\"SPRINGFIELD\",\"IL\",\"62701\",\"\",ABCDE,\"\",25.00,\"\",000123456789,\"\",27,\"\","
    "\"011000015\",\"FIRST BANK\"\r\n";

// GoogleTest builds a new fixture for each test, so host_ starts afresh and files written by one
// test are not seen by another.
class TransactionFilesTest : public ::testing::Test {
 protected:
  // A check table with one record.
  void MakeCheckTable(const std::string& base) {
    table::TableCreator creator(host_.files(), host_.clock(), base);
    creator.AddField("MER_ID", 'C', 5, 0);
    creator.AddField("COMP_NAME", 'C', 40, 0);
    creator.AddField("CK_AMNT", 'N', 7, 2);
    creator.AddField("CK_ACCT", 'C', 18, 0);
    creator.AddField("CK_DLNUM", 'C', 28, 0);
    creator.AddField("CK_SSNUM", 'C', 9, 0);
    creator.FinishTable();
    auto t = table::DbfTable::Open(host_.files(), host_.clock(), base);
    t->BlankRecord();
    t->PutField("MER_ID", "AB123");
    // The comma and the quotes force the CSV writer both to quote this field and to double its
    // inner quotes.
    t->PutField("COMP_NAME", "Acme, \"Best\" Supply");
    t->PutNumber("CK_AMNT", 25);
    t->PutField("CK_ACCT", "123456789012");
    t->PutField("CK_DLNUM", "CAD1234567");
    t->PutField("CK_SSNUM", "987654321");
    t->AppendRecord();
    t->Close();
  }

  platform::FakeHost host_;
};

TEST_F(TransactionFilesTest, ListsPendingWaitingAndDeliveredFiles) {
  MakeCheckTable("C50AB123");
  MakeCheckTable("C51AB123");
  host_.WriteFile("C51AB123.SNT", "");
  host_.WriteFile("350abcde.clv", kDebitLine + kDebitLine);
  host_.WriteFile("34ZABCDE.SNT", "");
  host_.WriteFile("README.TXT", "not a day file");
  // A check table's name on bytes that cannot be opened as a table: the file must still be listed,
  // with -1 records rather than 0.
  host_.WriteFile("C52AB123.DBF", "not a table");
  // Packed, but the archive is still there: not delivered yet.
  MakeCheckTable("C53AB123");
  host_.WriteFile("C53AB123.SNT", "");
  host_.WriteFile("C53AB123.ZIP", "PK");
  // The marker and its archive differ in case. They must still pair up, or this entry would come
  // out as delivered instead of waiting.
  host_.WriteFile("34YABCDE.SNT", "");
  host_.WriteFile("34yabcde.zip", "PK");
  std::vector<DayFile> found = FindDayFiles(host_.files(), host_.clock());
  // An assertion that stops the test, because the loop below uses the same index into expected,
  // which has seven rows.
  ASSERT_EQ(found.size(), 7u);
  struct Expected {
    std::string name;
    DayFileKind kind;
    DayFileState state;
    int64_t records;
  };
  using enum DayFileState;
  // Rows are matched by position, so the result must be sorted by name: 34YABCDE.SNT was written
  // last but comes first. A marker whose day file exists gets no row of its own; it only changes
  // that file's state.
  const Expected expected[] = {
      {"34YABCDE.SNT", DayFileKind::kMarkerOnly, kWaiting, 0},
      {"34ZABCDE.SNT", DayFileKind::kMarkerOnly, kDelivered, 0},
      {"350abcde.clv", DayFileKind::kPaperless, kPending, 2},
      {"C50AB123.DBF", DayFileKind::kCheckTable, kPending, 1},
      {"C51AB123.DBF", DayFileKind::kCheckTable, kDelivered, 1},
      {"C52AB123.DBF", DayFileKind::kCheckTable, kPending, -1},
      {"C53AB123.DBF", DayFileKind::kCheckTable, kWaiting, 1},
  };
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].name, expected[i].name) << i;
    EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    EXPECT_EQ(found[i].state, expected[i].state) << i;
    EXPECT_EQ(found[i].records, expected[i].records) << i;
  }
}

// Masking keeps the length and the last four characters: the 12-digit account becomes eight stars
// and 9012. The licence also keeps its first two, so CAD1234567 becomes CA****4567.
TEST_F(TransactionFilesTest, CheckTableRecordsMaskedUnlessFull) {
  MakeCheckTable("C50AB123");
  const std::string header = "MER_ID,COMP_NAME,CK_AMNT,CK_ACCT,CK_DLNUM,CK_SSNUM\r\n";
  const std::string shared = "AB123,\"Acme, \"\"Best\"\" Supply\",25.00,";
  EXPECT_EQ(CheckTableCsv(host_.files(), host_.clock(), "C50AB123.DBF", false),
            header + shared + "********9012,CA****4567,*****4321\r\n");
  EXPECT_EQ(CheckTableCsv(host_.files(), host_.clock(), "C50AB123.DBF", true),
            header + shared + "123456789012,CAD1234567,987654321\r\n");
}

TEST_F(TransactionFilesTest, PaperlessRecordsOneAtATimeWithIsoDatesAndBadLinesReported) {
  // The bad line sits between two good ones to show that reading goes on after it, and the closing
  // 0x1A byte must yield neither a record nor a problem.
  host_.WriteFile("350ABCDE.CLV", kDebitLine + "garbage,line\r\n" + kDebitLine + "\x1a");
  std::vector<Transaction> seen;
  std::vector<std::string> problems;
  auto keep = [&seen](const Transaction& t) { seen.push_back(t); };
  ASSERT_TRUE(ReadPaperlessFile(host_.files(), "350ABCDE.CLV", false, keep, &problems));
  EXPECT_EQ(problems, std::vector<std::string>{"line 2: not a paperless record"});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(CsvLine(PaperlessColumns()),
            "DATE,SSN,BIRTHDATE,NAME,PHONE,ADDRESS,CITY,STATE,ZIP,MERCHANT,AMOUNT,ACCOUNT,"
            "TRANSACTION_CODE,ABA,BANK\r\n");
  // The birth date is masked as plain text, slashes included: 07/04/70 leaves 4/70. Only the
  // transaction date is turned into ISO form.
  EXPECT_EQ(CsvLine(seen[0].values),
            "1996-03-05,*****6789,****4/70,\"JOHN \"\"JJ\"\" DOE\",3105551234,"
            "\"1 MAIN ST, APT 2\",SPRINGFIELD,IL,62701,ABCDE,25.00,********6789,27,"
            "011000015,FIRST BANK\r\n");
  EXPECT_EQ(seen[0].date, "1996-03-05");
  EXPECT_EQ(seen[0].cents, 2500);
  // The callback appends to this same vector, so without the clear seen[0] would still be the
  // masked record.
  seen.clear();
  ASSERT_TRUE(ReadPaperlessFile(host_.files(), "350ABCDE.CLV", true, keep, &problems));
  std::string full = CsvLine(seen[0].values);
  // The commas on both sides make the match cover whole fields, so a partly masked value cannot
  // pass.
  EXPECT_NE(full.find(",123456789,07/04/70,"), std::string::npos) << full;
  EXPECT_NE(full.find(",000123456789,"), std::string::npos) << full;
  EXPECT_FALSE(ReadPaperlessFile(host_.files(), "MISSING.CLV", false, keep, &problems));
}

TEST(TransactionValuesTest, DatesAmountsAndJson) {
  EXPECT_EQ(IsoDateFromDbf("20261225"), "2026-12-25");
  EXPECT_EQ(IsoDateFromDbf("        "), "");
  // Two-digit years fall in two centuries: 26 gives 2026 and 96 gives 1996. The year where the
  // change happens is not pinned here.
  EXPECT_EQ(IsoDateFromPaperless("12/25/26"), "2026-12-25");
  EXPECT_EQ(IsoDateFromPaperless("03/05/96"), "1996-03-05");
  EXPECT_EQ(IsoDateFromPaperless("1/5/2026"), "");
  struct Amount {
    std::string_view text;
    int64_t cents;
  };
  // One decimal counts as tenths, so 7.5 is 750 cents. The minus must survive a zero whole part,
  // as in -0.05, and a third decimal makes the amount 0 instead of being cut to 123.
  for (const Amount& a :
       {Amount{"25.00", 2500}, Amount{"  7.5", 750}, Amount{"-0.05", -5}, Amount{"12", 1200},
        Amount{"1.234", 0}, Amount{"abc", 0}, Amount{"", 0}}) {
    EXPECT_EQ(AmountCents(a.text), a.cents) << a.text;
  }
  EXPECT_EQ(AmountText(-5), "-0.05");
  EXPECT_EQ(AmountText(123450), "1234.50");
  EXPECT_EQ(JsonObject({"NAME", "NOTE"}, {"say \"hi\"\\", "3\xab\x01"}),
            "{\"NAME\": \"say \\\"hi\\\"\\\\\", \"NOTE\": \"3\xc2\xbd\\u0001\"}");
}

TEST(CsvLineTest, QuotesWhatNeedsItAndShowsCp437AsUtf8) {
  // A line feed inside a value stays as it is within the quotes; the CRLF is added once, at the
  // end of the record.
  EXPECT_EQ(CsvLine({"a", "b,c", "say \"hi\"", "line\nbreak", "3\xab\""}),
            "a,\"b,c\",\"say \"\"hi\"\"\",\"line\nbreak\",\"3\xc2\xbd\"\"\"\r\n");
}

}  // namespace
}  // namespace tools
