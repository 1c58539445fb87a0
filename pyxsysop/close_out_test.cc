/*
 * Tests the close-out, partly by calling its pure functions with tables and partly by running the
 * whole program on a simulated host. The host supplies files, a clock standing at 20 March 1996, a
 * keyboard and a process runner that records calls and returns prepared results. Whole-program
 * tests write day files, call RunSysop and then compare the exit code, the recorded archiver
 * calls, the markers on disk and the log. Command-line scanning, the receive buffer and the
 * run-time error report are tested here too.
 */
#include "pyxsysop/close_out.h"

#include <gtest/gtest.h>

#include "kit/day_file_name.h"
#include "platform/files.h"
#include "pyxsysop/receive_buffer.h"
#include "pyxsysop/sysop_test_support.h"

namespace pyxsysop {
namespace {

TEST(CommandLineTest, EachParameterSetsWhatItsFirstCharacterSays) {
  struct Case {
    std::vector<std::string> parameters;
    Options expected;
  };
  Options automatic2;
  automatic2.automatic_mode = true;
  automatic2.modem_entry = 2;
  Options everything{true, true, 1, true, Device::kFossil};
  // A leading slash or dash is optional and case is ignored. A P without a usable number, 0
  // included, leaves the defaults, as do an empty parameter and unknown ones such as /Q.
  const Case cases[] = {
      {{"/p2"}, automatic2},
      {{"-P2"}, automatic2},
      {{"P2"}, automatic2},
      {{"/P0"}, Options{}},
      {{"/PX"}, Options{}},
      {{"/D"}, Options{false, false, 0, false, Device::kDigiBoard}},
      {{"-f", "/l", "i", "/P1"}, everything},
      {{"", "PYX.CFG", "/Q"}, Options{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanCommandLine(c.parameters), c.expected) << c.parameters[0];
  }
}

// Once a command line is given, file names appear only where markers ask for them: -EX -Q stays
// without any.
TEST(PackerCommandTest, MarkersAreReplacedInRounds) {
  struct Case {
    std::string cmd_line;
    std::string extension;
    std::string expected;
  };
  const Case cases[] = {
      {"", ".DBF", "3F0ABCDE.ZIP 3F0ABCDE.DBF"},
      {"", ".CLV", "3F0ABCDE.ZIP 3F0ABCDE.CLV"},
      {"-a @zipfile@ @datafile@", ".DBF", "-A 3F0ABCDE.ZIP 3F0ABCDE.DBF"},
      {"@DATAFILE@ @DATAFILE@ @ZIPFILE@", ".DBF", "3F0ABCDE.DBF 3F0ABCDE.DBF 3F0ABCDE.ZIP"},
      // Archive markers are replaced only in rounds that follow a data marker.
      {"@ZIPFILE@ @ZIPFILE@ @ZIPFILE@ @DATAFILE@", ".DBF",
       "3F0ABCDE.ZIP 3F0ABCDE.ZIP @ZIPFILE@ 3F0ABCDE.DBF"},
      {"-EX -Q", ".DBF", "-EX -Q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackerCommandTail(c.cmd_line, "3F0ABCDE", c.extension), c.expected) << c.cmd_line;
  }
}

TEST(PurgeAgeTest, NamesAgainstTheCutoffAcrossTheYear) {
  struct Case {
    platform::DateTime today;
    std::string name;
    bool older;
  };
  const Case cases[] = {
      {{1996, 3, 20}, "3C", true},   // 12 March, cutoff 13 March
      {{1996, 3, 20}, "3D", false},  // 13 March
      {{1996, 3, 20}, "3K", false},  // 20 March
      {{1996, 3, 20}, "C5", false},  // December comes after 3
      {{1996, 3, 20}, "2V", true},
      {{1996, 1, 3}, "12", false},  // cutoff 27 December: a January name is newer
      {{1996, 1, 3}, "CK", true},   // 20 December
      {{1996, 1, 3}, "CR", false},  // 27 December
      {{1996, 1, 20}, "1C", true},  // cutoff 13 January
      {{1996, 1, 20}, "1D", false},
      {{1996, 1, 20}, "CU", true},  // last December
      {{1996, 1, 20}, "5A", true},  // last May
      {{1996, 2, 5}, "24", false},  // cutoff 29 January: 4 February is of the last week
      {{1996, 2, 5}, "25", false},
      {{1996, 2, 5}, "1S", true},   // 28 January
      {{1996, 2, 5}, "1T", false},  // 29 January
      {{1996, 2, 5}, "2a", true},   // 10 February is last year's
  };
  for (const Case& c : cases) {
    // Spells today by hand, 10 becoming A and 20 becoming K, so this value does not lean on the
    // functions that PurgeCutoff uses.
    NameDate today{
        static_cast<char>(c.today.month < 10 ? '0' + c.today.month : 'A' + c.today.month - 10),
        static_cast<char>(c.today.day < 10 ? '0' + c.today.day : 'A' + c.today.day - 10)};
    EXPECT_EQ(OlderThanCutoff({c.name[0], c.name[1]}, PurgeCutoff(c.today), today), c.older)
        << c.today.month << "/" << c.today.day << " " << c.name;
  }
}

class CloseOutTest : public SysopFixture, public ::testing::Test {
 protected:
  // Two different codes let the tests see that the other kind is left alone. PACKER names ARCH,
  // which SetUp has to create, or FindArchiver would turn to PKZIP.EXE.
  static constexpr const char* kConfig =
      "MERCHANTCODE=ABCDE\r\nPLMERCHANTCODE=PLPLP\r\nPACKER=ARCH\r\n"
      "MODEM=1,19200,N,0,0,ATZ,ATDT5551234\r\n";
  void SetUp() override { host_.WriteFile("ARCH", ""); }
};

TEST_F(CloseOutTest, PacksEachPendingFileOnceAndMarksItSent) {
  // 3E is 14 March, inside the last seven days, so the purge at start-up does not remove the
  // marker written below.
  host_.WriteFile("3E0ABCDE.DBF", "a");
  host_.WriteFile("3E1ABCDE.DBF", "b");
  host_.WriteFile("3E1ABCDE.SNT", "");  // packed before, archive long gone
  host_.WriteFile("3E0PLPLP.CLV", "c");
  // The recorded archiver run leaves no ZIP behind, so even a successful packing ends with nothing
  // to send.
  EXPECT_EQ(RunSysop({"/P1"}, kConfig), exit_code::kNothingToSend);
  // One call for three data files: 3E1 is already marked, and the CLV file belongs to the other
  // code and extension.
  ASSERT_EQ(host_.processes().calls.size(), 1u);
  EXPECT_EQ(host_.processes().calls[0].program, "ARCH");
  EXPECT_EQ(host_.processes().calls[0].command_tail, "3E0ABCDE.ZIP 3E0ABCDE.DBF");
  EXPECT_TRUE(host_.FileExists("3E0ABCDE.SNT"));
  EXPECT_EQ(host_.ReadFile("3E0ABCDE.SNT"), "");
  EXPECT_NE(Log().find("03/20/1996 09:04:07: Closing 3E0ABCDE.DBF...\r\n"), std::string::npos);
  EXPECT_NE(Log().find(": *** No transaction data to send! ***\r\n"), std::string::npos);
}

TEST_F(CloseOutTest, ArchiverErrorsThatLeaveTheFilePending) {
  struct Case {
    uint16_t dos_error;
    std::string message;
  };
  const Case cases[] = {
      {platform::dos::kFileNotFound, "ARCH not found!"},
      {platform::dos::kPathNotFound, "Path Not Found!"},
      {platform::dos::kAccessDenied, "Access Denied!"},
      {platform::dos::kNotEnoughMemory, "Not Enough Memory!"},
  };
  for (const Case& c : cases) {
    // A fresh fixture per row, because the files, log and screen of an earlier row could otherwise
    // satisfy or spoil the checks.
    SysopFixture fixture;
    fixture.host_.WriteFile("ARCH", "");
    fixture.host_.WriteFile("3E0ABCDE.DBF", "a");
    fixture.host_.WriteFile("3E1ABCDE.DBF", "b");
    // One result for each file, so the second call also fails and must still be made.
    fixture.host_.processes().results = {{c.dos_error, 0}, {c.dos_error, 0}};
    EXPECT_EQ(fixture.RunSysop({"/P1"}, kConfig), exit_code::kNothingToSend);
    EXPECT_EQ(fixture.host_.processes().calls.size(), 2u) << "the close-out goes on";
    EXPECT_FALSE(fixture.host_.FileExists("3E0ABCDE.SNT"));
    EXPECT_NE(fixture.Screen().find(c.message), std::string::npos) << c.message;
    // Text sent through PrintLine is expected on the screen only, whereas Report lines such as the
    // closing message reach the log.
    EXPECT_EQ(fixture.Log().find(c.message), std::string::npos) << "console only";
  }
}

TEST_F(CloseOutTest, AnUnusableMerchantCodeStopsTheCloseOutBeforeAnythingIsPacked) {
  // Empty, too short, and the right length with a character that is neither letter nor digit.
  for (const std::string& code : {std::string(""), std::string("AB"), std::string("AB-DE")}) {
    SysopFixture fixture;
    fixture.host_.WriteFile("ARCH", "");
    fixture.host_.WriteFile("3E0.DBF", "a");
    fixture.host_.WriteFile("3E0ABCDE.DBF", "b");
    EXPECT_EQ(fixture.RunSysop({"/P1"}, "MERCHANTCODE=" + code + "\r\nPACKER=ARCH\r\n"),
              exit_code::kConfiguration);
    EXPECT_TRUE(fixture.host_.processes().calls.empty()) << code;
    EXPECT_NE(fixture.Log().find("MERCHANTCODE"), std::string::npos);
    EXPECT_NE(fixture.host_.failures().find("5 letters or digits"), std::string::npos);
  }
}

TEST_F(CloseOutTest, ADayFileWhoseGateADoorHoldsIsLeftForTheNextRun) {
  host_.WriteFile("3E0ABCDE.DBF", "a");
  host_.WriteFile("3E1ABCDE.DBF", "b");
  // Plays the door: a separate handle on the day file, which must stay in scope so that the gate
  // is locked through the whole run.
  std::unique_ptr<platform::File> door;
  ASSERT_EQ(host_.files().Open("3E0ABCDE.DBF", platform::Access::kReadWrite,
                               platform::Share::kDenyNone, &door),
            0);
  ASSERT_EQ(door->Lock(kit::kDayFileGateOffset, kit::kDayFileGateLength), 0);
  EXPECT_EQ(RunSysop({"/P1"}, kConfig), exit_code::kNothingToSend);
  ASSERT_EQ(host_.processes().calls.size(), 1u);
  // PackFile runs out of tries on 3E0, leaves it unmarked and goes on to 3E1.
  EXPECT_EQ(host_.processes().calls[0].command_tail, "3E1ABCDE.ZIP 3E1ABCDE.DBF");
  EXPECT_FALSE(host_.FileExists("3E0ABCDE.SNT"));
  EXPECT_TRUE(host_.FileExists("3E1ABCDE.SNT"));
  EXPECT_NE(Log().find("Not packed: 3E0ABCDE.DBF (a door is storing into it), kept for the next "
                       "run."),
            std::string::npos);
  EXPECT_NE(Log().find("Packed 3E1ABCDE.DBF into 3E1ABCDE.ZIP."), std::string::npos);
}

TEST_F(CloseOutTest, TheArchiverRunsWhileTheDayFilesGateIsHeld) {
  host_.WriteFile("3E0ABCDE.DBF", "a");
  // Starts false, so the test also fails if the archiver is never run.
  bool gate_held = false;
  // Called while the program is inside Run, which is when the gate has to be probed. The lambda
  // returns nothing, as ASSERT_EQ requires.
  host_.processes().on_run = [this, &gate_held](const platform::RecordingProcessRunner::Call&) {
    std::unique_ptr<platform::File> door;
    ASSERT_EQ(host_.files().Open("3E0ABCDE.DBF", platform::Access::kReadWrite,
                                 platform::Share::kDenyNone, &door),
              0);
    gate_held = door->Lock(kit::kDayFileGateOffset, kit::kDayFileGateLength) ==
                platform::dos::kLockViolation;
  };
  RunSysop({"/P1"}, kConfig);
  EXPECT_TRUE(gate_held);
}

TEST_F(CloseOutTest, ASecondCloseOutInTheDirectoryEndsWith10) {
  host_.WriteFile("3E0ABCDE.DBF", "a");
  host_.WriteFile(std::string(kLogFileName), "");
  std::unique_ptr<platform::File> first;
  ASSERT_EQ(host_.files().Open(kLogFileName, platform::Access::kReadWrite,
                               platform::Share::kDenyNone, &first),
            0);
  // The locked byte lies far past the end of the log, so the refused run can still append its
  // message, which is looked for below.
  ASSERT_EQ(first->Lock(kCloseOutGateOffset, kCloseOutGateLength), 0);
  EXPECT_EQ(RunSysop({"/P1"}, kConfig), exit_code::kAnotherCloseOut);
  EXPECT_TRUE(host_.processes().calls.empty());
  EXPECT_NE(Log().find("Another close-out is running"), std::string::npos);
  // With the byte free, a run in the same directory must go through, so the refusal depends on the
  // lock alone and not on anything left on disk.
  ASSERT_EQ(first->Unlock(kCloseOutGateOffset, kCloseOutGateLength), 0);
  EXPECT_EQ(RunSysop({"/P1"}, kConfig), exit_code::kNothingToSend);
  EXPECT_EQ(host_.processes().calls.size(), 1u);
}

TEST_F(CloseOutTest, AnArchiverEndingWithAnErrorlevelEndsTheProgramWith9) {
  host_.WriteFile("3E0ABCDE.DBF", "a");
  host_.WriteFile("3E1ABCDE.DBF", "b");
  // DOS error 0 with errorlevel 1 means the archiver ran but failed. One result is enough, as the
  // program ends before the second file.
  host_.processes().results = {{0, 1}};
  EXPECT_EQ(RunSysop({"/P1"}, kConfig), exit_code::kArchiver);
  EXPECT_EQ(host_.processes().calls.size(), 1u);
  EXPECT_NE(Log().find("DOS Error: 0 Errorlevel: 1\r\n"), std::string::npos);
  EXPECT_FALSE(host_.FileExists("3E0ABCDE.SNT"));
}

TEST_F(CloseOutTest, WithoutPackerTheArchiverIsFoundAlongPath) {
  // Stored in lower case while the default name is PKZIP.EXE, so the search has to ignore case.
  // The PATH entry before this directory has no archiver and must be passed over.
  host_.WriteFile("bin/pkzip.exe", "");
  host_.env().Set("PATH", "/nowhere:" + host_.dir() + "/bin");
  host_.WriteFile("3E0ABCDE.DBF", "a");
  // MISSING.EXE is configured but absent, which sends FindArchiver to the default name.
  RunSysop({"/P1"}, "MERCHANTCODE=ABCDE\r\nPACKER=MISSING.EXE\r\n");
  ASSERT_EQ(host_.processes().calls.size(), 1u);
  EXPECT_EQ(host_.processes().calls[0].program, host_.dir() + "/bin/pkzip.exe");
}

TEST_F(CloseOutTest, PurgeAtStartUpRemovesOldMarkersOfTheKindWithTheirData) {
  // With today at 20 March the cutoff is 13 March: 3C is the 12th and goes, while 3D is the cutoff
  // day itself and stays.
  host_.WriteFile("3C0PLPLP.SNT", "");
  host_.WriteFile("3C0PLPLP.CLV", "old");
  host_.WriteFile("3D0PLPLP.SNT", "");
  host_.WriteFile("3C0ABCDE.SNT", "");  // the other kind stays
  // /L selects the paperless kind, so the purge looks for code PLPLP and takes the .CLV data with
  // it.
  RunSysop({"/P1", "/L"}, kConfig);
  EXPECT_FALSE(host_.FileExists("3C0PLPLP.SNT"));
  EXPECT_FALSE(host_.FileExists("3C0PLPLP.CLV"));
  EXPECT_TRUE(host_.FileExists("3D0PLPLP.SNT"));
  EXPECT_TRUE(host_.FileExists("3C0ABCDE.SNT"));
  EXPECT_NE(Log().find("Purging 3C0PLPLP.SNT...\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Purging 3C0PLPLP.CLV...\r\n"), std::string::npos);
}

TEST_F(CloseOutTest, MenuAnswersOtherThanTheChoicesShowTheMenuAgain) {
  // Four answers, each ended by Enter: empty, 12 and x bring the menu back, and 3 leaves the
  // program.
  host_.keyboard().Type("\r12\rx\r3\r");
  EXPECT_EQ(RunSysop({}, kConfig), exit_code::kNone);
  EXPECT_EQ(host_.processes().calls.size(), 0u);
  EXPECT_NE(Screen().find("PYX Vidov Ureve ID: ABCDE  PYX Paperless ID: PLPLP"), std::string::npos);
  EXPECT_NE(Screen().find("\xFE PYXSYSOP 1.08"), std::string::npos);
  EXPECT_NE(Log().find("Exiting.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace pyxsysop

namespace pyxsysop {
namespace {

TEST(ReceiveBufferTest, StaysBoundedAndKeepsTheNewestText) {
  ReceiveBuffer buffer;
  // The filler comes first, so the phrase added after it is found only if old text gives way to
  // new.
  for (int i = 0; i < 20000; ++i) buffer.Add('x');
  for (char c : std::string("Hanging up now")) buffer.Add(static_cast<uint8_t>(c));
  EXPECT_LE(buffer.count(), ReceiveBuffer::kCapacity);
  // The letter case differs from the text added, so the match has to ignore it.
  EXPECT_TRUE(buffer.ContainsText("hanging UP NOW"));
  buffer.Clear();
  EXPECT_EQ(buffer.count(), 0u);
  EXPECT_FALSE(buffer.ContainsText("NOW"));
}

TEST(RunTimeErrorTest, IsShownOnTheConsoleAndEndsWith1) {
  SysopFixture fixture;  // no PYX.CFG
  EXPECT_EQ(RunControlCenter(*fixture.center_, {"", ""}), exit_code::kRunTimeError);
  // Error 2 is the DOS code for a file that was not found, here the absent configuration.
  // RunControlCenter has to report it and return an exit code rather than let an exception escape
  // into the test.
  EXPECT_NE(fixture.Screen().find("Error Type 2 at "), std::string::npos);
}

}  // namespace
}  // namespace pyxsysop
