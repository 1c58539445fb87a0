#include "pyx/check_record.h"

#include <gtest/gtest.h>

#include "kit/door_test_support.h"
#include "platform/fake_faulty_files.h"
#include "pyx/check_config.h"
#include "table/dbf_table.h"
#include "table/dos_file.h"
#include "table/table_store.h"
#include "table/table_test_support.h"

namespace pyx {
namespace {

constexpr const char* kTable = "C50AB123";

CheckTransaction PersonalCheck() {
  CheckTransaction c;
  c.account_type = "C";
  c.account_name1 = "JOHN Q PUBLIC";
  c.account_name2 = "MARY PUBLIC";
  c.address = "123 Main Street";
  c.city = "Springfield";
  c.state = "CA";
  c.zip = "90210";
  c.phone = "3105551234";
  c.check_number = "1001";
  c.routing_number = "011000015";
  c.account_number = "123456789012";
  c.amount = "25.00";
  c.ssn_number = "123456789";
  c.authorized_by = "JOHN Q";
  c.check_date = "12/05/96";
  return c;
}

class CheckRecordTest : public testing::Test {
 protected:
  CheckRecordTest()
      : t_(platform::DateTime{1996, 12, 5, 10, 30, 0, 0, 4}), store_(files(), clock()) {
    t_.OpenLog();
    config_.merchant.merchant_code = "AB123";
    config_.sub_id = "00001";
    config_.ck_verify = "T";
    config_.ck_guar = "F";
    EnsureCheckTable(store_, kTable);
  }
  platform::FileSystem& files() { return t_.host.files(); }
  platform::Clock& clock() { return t_.host.clock(); }

  void Store(const CheckTransaction& check) { StoreWith(store_, files(), kTable, check); }
  // Stores the check as the door does: in the day table's file, opened for it.
  void StoreWith(table::TableStore& store, platform::FileSystem& files, std::string_view name,
                 const CheckTransaction& check) {
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(table::OpenShared(files, std::string(name) + ".DBF", &file), platform::dos::kOk);
    StoreCheck(t_.door, config_, store, name, std::move(file), check);
  }

  // The stored record n, opened as another program would.
  std::string Field(int64_t n, std::string_view name) {
    auto table = table::DbfTable::Open(files(), clock(), kTable);
    table->ReadRecord(n);
    return std::string(table->FieldText(name));
  }
  uint32_t RecordCount() {
    auto table = table::DbfTable::Open(files(), clock(), kTable);
    table->GoBottom();
    return table->record_count();
  }

  kit::testing::TestDoor t_;
  CheckConfig config_;
  table::TableStore store_;
};

TEST_F(CheckRecordTest, CreatedTableHasTheFieldListAndNoRecords) {
  std::string bytes = t_.host.ReadFile(std::string(kTable) + ".DBF");
  ASSERT_EQ(bytes.size(), 32u + 32u * kCheckTableFields.size() + 2u);
  EXPECT_EQ(RecordCount(), 0u);
  // Descriptor of CK_AMNT: N, width 7, 2 decimals.
  size_t amount = 32 + 32 * 19;
  EXPECT_EQ(bytes.substr(amount, 7), "CK_AMNT");
  EXPECT_EQ(bytes[amount + 11], 'N');
  EXPECT_EQ(bytes[amount + 16], 7);
  EXPECT_EQ(bytes[amount + 17], 2);
  // Record length: the deletion flag and every field.
  int record_length = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
  int widths = 1;
  for (const CheckTableField& f : kCheckTableFields) widths += f.width;
  EXPECT_EQ(record_length, widths);
}

TEST_F(CheckRecordTest, PersonalCheckIsStoredFieldByField) {
  Store(PersonalCheck());
  EXPECT_EQ(t_.door.session_exit_code(), 1);
  ASSERT_EQ(RecordCount(), 1u);
  EXPECT_EQ(Field(1, "MER_ID"), "AB123");
  EXPECT_EQ(Field(1, "SUB_ID"), "00001");
  EXPECT_EQ(Field(1, "WA_ID"), "     0");
  EXPECT_EQ(Field(1, "TRANS_ID"), "    1");
  EXPECT_EQ(Field(1, "ENTRY_DATE"), "19961205");
  EXPECT_EQ(Field(1, "TYPE_ACCT"), "C");
  EXPECT_EQ(Field(1, "COMP_NAME"), std::string(40, ' '));
  EXPECT_EQ(Field(1, "F_NAME1"), "JOHN Q              ");
  EXPECT_EQ(Field(1, "L_NAME1"), "PUBLIC              ");
  EXPECT_EQ(Field(1, "F_NAME2"), "MARY                ");
  EXPECT_EQ(Field(1, "L_NAME2"), "PUBLIC              ");
  EXPECT_EQ(Field(1, "PHONE"), "3105551234");
  EXPECT_EQ(Field(1, "CK_DATE"), "19961205");
  EXPECT_EQ(Field(1, "CK_AMNT"), "  25.00");
  EXPECT_EQ(Field(1, "CK_ACCT"), "123456789012      ");
  EXPECT_EQ(Field(1, "CK_DLNUM").substr(0, 3), "CA ");
  EXPECT_EQ(Field(1, "CK_SSNUM"), "123456789");
  EXPECT_EQ(Field(1, "CK_VERIFY"), "T");
  EXPECT_EQ(Field(1, "CK_GUAR"), "F");
  EXPECT_EQ(Field(1, "WA_CARD"), std::string(16, ' '));
  EXPECT_EQ(Field(1, "ENTERED_BY"), "ZKW");
}

TEST_F(CheckRecordTest, BusinessCheckWithLicence) {
  CheckTransaction c = PersonalCheck();
  c.account_type = "B";
  c.business_name = "ACME SUPPLY";
  c.account_name1 = "WILE E COYOTE";
  c.account_name2 = "";
  c.ssn_number = "";
  c.licence_number = "D1234567";
  Store(c);
  EXPECT_EQ(Field(1, "COMP_NAME").substr(0, 12), "ACME SUPPLY ");
  EXPECT_EQ(Field(1, "F_NAME1").substr(0, 7), "WILE E ");
  EXPECT_EQ(Field(1, "L_NAME1").substr(0, 7), "COYOTE ");
  EXPECT_EQ(Field(1, "F_NAME2"), std::string(20, ' '));
  EXPECT_EQ(Field(1, "CK_DLNUM").substr(0, 11), "CAD1234567 ");
  EXPECT_EQ(Field(1, "CK_SSNUM"), std::string(9, ' '));
}

TEST_F(CheckRecordTest, TransactionNumbersFollowTheLastRecord) {
  Store(PersonalCheck());
  Store(PersonalCheck());
  // Another program's store on the same table.
  table::TableStore other(files(), clock());
  StoreWith(other, files(), kTable, PersonalCheck());
  ASSERT_EQ(RecordCount(), 3u);
  EXPECT_EQ(Field(1, "TRANS_ID"), "    1");
  EXPECT_EQ(Field(2, "TRANS_ID"), "    2");
  EXPECT_EQ(Field(3, "TRANS_ID"), "    3");
}

TEST_F(CheckRecordTest, LogShowsEveryFieldWithIdentityNumbersMasked) {
  CheckTransaction c = PersonalCheck();
  c.licence_number = "D1234567";
  Store(c);
  std::string log = t_.Log();
  const char* expected[] = {
      ": Using C50AB123.DBF.\r\n",    ": MER_ID       AB123\r\n",
      ": WA_ID        -\r\n",         ": TRANS_ID           1.00\r\n",
      ": ENTRY_DATE   12/05/96\r\n",  ": F_NAME1      JOHN Q\r\n",
      ": L_NAME1      PUBLIC\r\n",    ": PHONE        3105551234\r\n",
      ": CK_DATE      12/05/96\r\n",  ": CK_AMNT      25.00\r\n",
      ": CK_ABA       011000015\r\n", ": CK_ACCT      ********9012\r\n",
      ": CK_MEMO      -\r\n",         ": CK_DLNUM     ******4567\r\n",
      ": CK_SSNUM     *****6789\r\n", ": CK_VERIFY    T\r\n",
      ": CK_GUAR      F\r\n",         ": WA_CARD      -\r\n",
      ": ENTERED_BY   ZKW\r\n",       ": SYS1         -\r\n",
      ": SYS2         -\r\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  EXPECT_EQ(log.find("123456789012"), std::string::npos);
  EXPECT_EQ(log.find("D1234567"), std::string::npos);
  EXPECT_EQ(log.find("123456789\r"), std::string::npos);
}

TEST_F(CheckRecordTest, AFileThatIsNoTableIsARunTimeErrorAndTheExitCodeStaysZero) {
  t_.host.WriteFile("NOTABLE.DBF", std::string(2000, 'x'));
  EXPECT_THROW(StoreWith(store_, files(), "NOTABLE", PersonalCheck()), platform::RunTimeError);
  EXPECT_EQ(t_.door.session_exit_code(), 0);
}

TEST_F(CheckRecordTest, ADayTableLeftEmptyByAKilledDoorIsCompletedAndStoredInto) {
  t_.host.WriteFile(std::string(kTable) + ".DBF", "");
  Store(PersonalCheck());
  EXPECT_EQ(t_.door.session_exit_code(), 1);
  ASSERT_EQ(RecordCount(), 1u);
  EXPECT_EQ(Field(1, "TRANS_ID"), "    1");
}

// A full disk or an I/O error on each write of a stored check: the run ends with the DOS code,
// the exit code says whether the check is in the table, and the next run reads the table
// whole and numbers its check after every check in the file.
TEST_F(CheckRecordTest, WriteFaultsEndWithTheirCodeAndLeaveATableTheNextRunReads) {
  struct Case {
    const char* label;
    int writes_before;
    uint16_t code;
    uint16_t exit_code;
  };
  const Case kCases[] = {
      {"the record, disk full", 0, platform::dos::kDiskFull, 0},
      {"the record, I/O error", 0, platform::dos::kWriteFault, 0},
      {"the header update, disk full", 1, platform::dos::kDiskFull, 1},
      {"the header update, I/O error", 1, platform::dos::kWriteFault, 1},
  };
  uint32_t stored = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    platform::FaultyFileSystem faulty(files());
    table::TableStore store(faulty, clock());
    faulty.FailAfter(platform::FaultyFileSystem::Op::kWrite, c.writes_before, c.code);
    t_.door.ResetSession();
    uint16_t code = 0;
    try {
      StoreWith(store, faulty, kTable, PersonalCheck());
    } catch (const platform::RunTimeError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(t_.door.session_exit_code(), c.exit_code);
    store.CloseTables();  // as the exit chain does
    stored += c.exit_code;
    EXPECT_EQ(RecordCount(), stored);
    std::string bytes = t_.host.ReadFile(std::string(kTable) + ".DBF");
    EXPECT_EQ(table::testing::HeaderCount(bytes), stored);
  }
  t_.door.ResetSession();
  Store(PersonalCheck());
  ASSERT_EQ(RecordCount(), stored + 1);
  EXPECT_EQ(Field(stored + 1, "TRANS_ID"), "    " + std::to_string(stored + 1));
}

TEST(SplitNameTest, AtTheLastBlankButNeverTheLastCharacter) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(SplitName("JOHN Q PUBLIC"), P("JOHN Q", "PUBLIC"));
  EXPECT_EQ(SplitName("SYSOP"), P("SYSOP", ""));
  EXPECT_EQ(SplitName("JOHN "), P("JOHN ", ""));
  EXPECT_EQ(SplitName("JOHN Q "), P("JOHN", "Q "));
  EXPECT_EQ(SplitName(""), P("", ""));
}

TEST(MaskedNumberTest, OnlyTheLastFourShow) {
  EXPECT_EQ(MaskedNumber("123456789"), "*****6789");
  EXPECT_EQ(MaskedNumber("1234"), "1234");
  EXPECT_EQ(MaskedNumber("CA"), "CA");
  EXPECT_EQ(MaskedNumber(""), "");
}

}  // namespace
}  // namespace pyx
