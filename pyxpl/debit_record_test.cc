/*
 * Pins down the debit line byte for byte, the write into the day's file with its log and exit
 * code, and the append shared by several processes. SampleDebit supplies a valid debit that the
 * tests alter to reach their case. The WriteDebitTest cases run on a test door whose clock is set
 * to 5 March 1996, while the append test forks real processes that write to one real file.
 */
#include "pyxpl/debit_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "kit/door_test_support.h"
#include "platform/fake_faulty_files.h"
#include "platform/fake_host.h"
#include "platform/files_posix.h"
#include "platform/run_time_error.h"

namespace pyxpl {
namespace {

DebitTransaction SampleDebit() {
  DebitTransaction d;
  d.date = "12/05/96";
  d.ssn = "123456789";
  d.birth_date = "02/29/60";
  d.name = "Bob Ace Smith";
  d.phone = "3105551234";
  d.address = "12 Elm Street";
  d.city = "Reno";
  d.state = "NV";
  d.zip = "89501";
  d.amount = "25.00";
  d.account_number = "1234567890";
  d.account_type = "C";
  d.aba_number = "123456780";
  d.bank_name = "First Bank";
  d.merchant_code = "PL123";
  return d;
}

TEST(DebitRecordLine, IsTheTwentyFieldsByteForByte) {
  // The 27 in field 17 comes from account type C; the next test expects 37 there for S. The letter
  // itself does not appear in the line.
  EXPECT_EQ(DebitRecordLine(SampleDebit()),
            "12/05/96,123456789,02/29/60,\"Bob Ace Smith\",3105551234,\"12 Elm Street\","
            "\"Reno\",\"NV\",\"89501\",\"\",PL123,\"\",25.00,\"\",1234567890,\"\",27,\"\","
            "\"123456780\",\"First Bank\"\r\n");
}

TEST(DebitRecordLine, SavingsAndEightNines) {
  DebitTransaction d = SampleDebit();
  d.account_type = "S";
  d.amount = "99999999";
  std::string line = DebitRecordLine(d);
  // Two decimals are added even when the stored amount has none: 99999999 is written as
  // 99999999.00, eleven characters, so the line does not hold the amount to its stored width of
  // eight.
  EXPECT_NE(line.find(",99999999.00,\"\",1234567890,\"\",37,"), std::string::npos) << line;
  d.amount = "0.00";
  EXPECT_NE(DebitRecordLine(d).find(",0.00,"), std::string::npos);
}

TEST(DebitRecordLine, AValueThatWouldShiftTheFieldsIsNeverWritten) {
  struct Case {
    const char* label;
    void (*spoil)(DebitTransaction&);
  };
  // Put between quotes, the first name would read back as three fields, A, B and C, and push each
  // later field two places on.
  const Case kCases[] = {
      {"quote in the name", [](DebitTransaction& d) { d.name = "A\",\"B\",\"C"; }},
      {"quote in the bank", [](DebitTransaction& d) { d.bank_name = "First \"Bank\""; }},
      {"comma in a bare field", [](DebitTransaction& d) { d.merchant_code = "PL,23"; }},
      {"quote in a bare field", [](DebitTransaction& d) { d.account_number = "12\"34"; }},
  };
  for (const Case& c : kCases) {
    DebitTransaction d = SampleDebit();
    c.spoil(d);
    // Zero stands for "nothing thrown", so a line that gets built after all fails the comparison
    // with 13 under its label.
    uint16_t code = 0;
    try {
      DebitRecordLine(d);
    } catch (const platform::RunTimeError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, 13) << c.label;
  }
}

class WriteDebitTest : public testing::Test {
 protected:
  WriteDebitTest() : t_(platform::DateTime{1996, 3, 5, 10, 30, 0, 0, 2}) {
    t_.OpenLog();
    t_.door.session.user_name = "SYSOP";
  }
  kit::testing::TestDoor t_;
};

TEST_F(WriteDebitTest, AppendsOneLinePerDebitAndLogsMaskedNumbers) {
  DebitTransaction d = SampleDebit();
  WriteDebitTransaction(t_.door, d, "350PL123");
  EXPECT_EQ(t_.door.session_exit_code(), 1);
  d.name = "Second Payer";
  WriteDebitTransaction(t_.door, d, "350PL123");
  std::string file = t_.host.ReadFile("350PL123.CLV");
  EXPECT_EQ(kit::testing::CountOf(file, "\r\n"), 2);
  // The sample's own date, 12/05/96, has been replaced by the door's date.
  EXPECT_EQ(file.rfind("03/05/96,123456789,", 0), 0u);
  EXPECT_LT(file.find("Bob"), file.find("Second Payer"));
  EXPECT_FALSE(t_.host.FileExists("350PL123.$$$"));

  std::string log = t_.Log();
  // Four characters survive each mask: nine digits leave five stars, ten leave six, and 02/29/60
  // becomes ****9/60. The ABA number is expected whole.
  for (const char* line :
       {"Transaction Completed...", "Bob Ace Smith (BBS: SYSOP)", "12 Elm Street", "Reno, NV 89501",
        "3105551234", "SSN: *****6789  Birthdate: ****9/60", "Bank: First Bank (ABA: 123456780)",
        "Account: ******7890 (Type: C)", "Amount: $25.00"}) {
    EXPECT_NE(log.find(std::string(": ") + line + "\r\n"), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("123456789 "), std::string::npos);
  EXPECT_EQ(log.find("02/29/60"), std::string::npos);
}

TEST_F(WriteDebitTest, AFileThatCannotBeWrittenIsARunTimeErrorAndTheCodeStaysZero) {
  DebitTransaction d = SampleDebit();
  // Nothing here creates NODIR, so the append must fail, and the exit code may not turn to 1
  // before the line is in the file.
  EXPECT_THROW(WriteDebitTransaction(t_.door, d, "NODIR\\350PL123"), platform::RunTimeError);
  EXPECT_EQ(t_.door.session_exit_code(), 0);
}

// A full disk or an I/O error on the one write of a debit's line, or a day file that cannot be
// opened: the run ends with the DOS code and exit code 0, and the file holds nothing of it.
TEST_F(WriteDebitTest, WriteFaultsEndWithTheirCodeAndWriteNothing) {
  using Op = platform::FaultyFileSystem::Op;
  const std::pair<Op, uint16_t> kFaults[] = {
      {Op::kWrite, platform::dos::kDiskFull},
      {Op::kWrite, platform::dos::kWriteFault},
      {Op::kOpen, platform::dos::kAccessDenied},
  };
  // The file exists and is empty beforehand, so reading back an empty text shows that no byte of
  // the debit was added.
  t_.host.WriteFile("350PL123.CLV", "");
  platform::FaultyFileSystem faulty(t_.host.files());
  t_.host.platform().files = &faulty;
  for (auto [op, fault] : kFaults) {
    faulty.FailNext(op, fault);
    DebitTransaction d = SampleDebit();
    uint16_t code = 0;
    try {
      WriteDebitTransaction(t_.door, d, "350PL123");
    } catch (const platform::RunTimeError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, fault);
    EXPECT_EQ(t_.door.session_exit_code(), 0);
    EXPECT_EQ(t_.host.ReadFile("350PL123.CLV"), "");
  }
  // The wrapper is a local and dies before the fixture's t_, so the pointer has to go back to the
  // host's own files or it would dangle.
  t_.host.platform().files = &t_.host.files();
}

// Several processes appending to one missing file at once: every line arrives whole.
TEST(AppendLine, ConcurrentWritersNeverMixOrLoseLines) {
  platform::FakeHost host;  // its directory is removed at the end, whatever fails
  const std::string& dir = host.dir();
  constexpr int kWriters = 6;
  constexpr int kLinesEach = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      platform::PosixFileSystem files(dir);
      // Each writer repeats its own letter, so mixed lines would show up as a wrong length or a
      // second letter.
      std::string line = std::string(200, static_cast<char>('A' + w)) + "\r\n";
      for (int i = 0; i < kLinesEach; ++i) AppendLine(files, "DAY.CLV", line);
      // Leaving with _exit skips the destructors, so a child neither removes the directory its
      // siblings still write to nor runs on into the rest of the tests.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text = host.ReadFile("DAY.CLV");
  std::array<int, kWriters> counts{};
  size_t at = 0;
  int lines = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    ASSERT_EQ(line.size(), 200u);
    ASSERT_EQ(line, std::string(200, line[0]));
    ++counts[static_cast<size_t>(line[0] - 'A')];
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, kWriters * kLinesEach);
  // The total of 300 alone could hide one writer's lost line behind another's doubled one.
  for (int count : counts) EXPECT_EQ(count, kLinesEach);
}

}  // namespace
}  // namespace pyxpl
