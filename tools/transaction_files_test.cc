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

TEST_F(TransactionFilesTest, ListsPendingSentAndOrphanedMarkers) {
  MakeCheckTable("C50AB123");
  MakeCheckTable("C51AB123");
  host_.WriteFile("C51AB123.SNT", "");
  host_.WriteFile("350abcde.clv", kDebitLine + kDebitLine);
  host_.WriteFile("34ZABCDE.SNT", "");
  host_.WriteFile("README.TXT", "not a day file");
  host_.WriteFile("C52AB123.DBF", "not a table");
  std::vector<DayFile> found = FindDayFiles(host_.files(), host_.clock());
  ASSERT_EQ(found.size(), 5u);
  struct Expected {
    std::string name;
    DayFileKind kind;
    bool sent;
    int64_t records;
  };
  const Expected expected[] = {
      {"34ZABCDE.SNT", DayFileKind::kMarkerOnly, true, 0},
      {"350abcde.clv", DayFileKind::kPaperless, false, 2},
      {"C50AB123.DBF", DayFileKind::kCheckTable, false, 1},
      {"C51AB123.DBF", DayFileKind::kCheckTable, true, 1},
      {"C52AB123.DBF", DayFileKind::kCheckTable, false, -1},
  };
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].name, expected[i].name) << i;
    EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    EXPECT_EQ(found[i].sent, expected[i].sent) << i;
    EXPECT_EQ(found[i].records, expected[i].records) << i;
  }
}

TEST_F(TransactionFilesTest, CheckTableRecordsMaskedUnlessFull) {
  MakeCheckTable("C50AB123");
  const std::string header = "MER_ID,COMP_NAME,CK_AMNT,CK_ACCT,CK_DLNUM,CK_SSNUM\r\n";
  const std::string shared = "AB123,\"Acme, \"\"Best\"\" Supply\",25.00,";
  EXPECT_EQ(CheckTableCsv(host_.files(), host_.clock(), "C50AB123.DBF", false),
            header + shared + "********9012,CA****4567,*****4321\r\n");
  EXPECT_EQ(CheckTableCsv(host_.files(), host_.clock(), "C50AB123.DBF", true),
            header + shared + "123456789012,CAD1234567,987654321\r\n");
}

TEST(PaperlessCsvTest, RecordsMaskedUnlessFullAndBadLinesReported) {
  const std::string header =
      "DATE,SSN,BIRTHDATE,NAME,PHONE,ADDRESS,CITY,STATE,ZIP,MERCHANT,AMOUNT,ACCOUNT,"
      "TRANSACTION_CODE,ABA,BANK\r\n";
  std::vector<std::string> problems;
  EXPECT_EQ(PaperlessCsv(kDebitLine + "garbage,line\r\n\x1a", false, &problems),
            header +
                "03/05/96,*****6789,****4/70,\"JOHN \"\"JJ\"\" DOE\",3105551234,"
                "\"1 MAIN ST, APT 2\",SPRINGFIELD,IL,62701,ABCDE,25.00,********6789,27,"
                "011000015,FIRST BANK\r\n");
  EXPECT_EQ(problems, std::vector<std::string>{"line 2: not a paperless record"});
  problems.clear();
  std::string full = PaperlessCsv(kDebitLine, true, &problems);
  EXPECT_NE(full.find(",123456789,07/04/70,"), std::string::npos) << full;
  EXPECT_NE(full.find(",000123456789,"), std::string::npos) << full;
  EXPECT_TRUE(problems.empty());
}

TEST(CsvLineTest, QuotesWhatNeedsItAndShowsCp437AsUtf8) {
  EXPECT_EQ(CsvLine({"a", "b,c", "say \"hi\"", "line\nbreak", "3\xab\""}),
            "a,\"b,c\",\"say \"\"hi\"\"\",\"line\nbreak\",\"3\xc2\xbd\"\"\"\r\n");
}

}  // namespace
}  // namespace tools
