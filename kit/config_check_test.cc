/*
 * Tests the configuration check against a fake host: files, programs and environment variables are
 * set up, a check is run, and the recorded lines, report text or exit code are compared. Most
 * tests share the fixture's check_, whose lines pile up within a test, and look up results by item
 * name through Line. The program test also compares its findings with the process runner, so that
 * the check and a real run cannot drift apart unnoticed.
 */
#include "kit/config_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kit/merchant_identity.h"
#include "kit/prompt_file.h"
#include "platform/fake_host.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kit {
namespace {

class ConfigCheckTest : public ::testing::Test {
 protected:
  // The one line the check wrote for the item.
  const CheckedItem& Line(std::string_view item) {
    // The first match wins, so a test that records the same item twice has to reach the later line
    // through lines().
    for (const CheckedItem& line : check_.lines()) {
      if (line.item == item) return line;
    }
    // ADD_FAILURE marks the test as failed but lets it go on, so a reference must still be
    // returned; the static object outlives the call.
    ADD_FAILURE() << "no line for " << item << " in:\n" << check_.Report();
    static CheckedItem none;
    return none;
  }
  void MakeProgram(const std::string& path, bool runnable) {
    host_.WriteFile(path, "#!/bin/sh\n");
    // The permissions are replaced, not added to, so owner_read leaves the file without any
    // execute bit.
    std::filesystem::permissions(
        host_.dir() + "/" + path,
        runnable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
  }
  std::string PromptFileOf(int records) {
    std::string bytes;
    for (int i = 0; i < records; ++i) bytes += EncodePromptRecord(i == 0 ? "Yes" : "text");
    return bytes;
  }

  // host_ must stay declared before check_: members are initialised in order of declaration, and
  // check_ takes references from host_.
  platform::FakeHost host_;
  ConfigCheck check_{host_.files(), host_.env(), host_.clock()};
};

TEST_F(ConfigCheckTest, ConfigurationFileNamedOrDefaultAndItsSettings) {
  host_.WriteFile("PYX.CFG", "MERCHANTCODE=AB123\r\n");
  host_.WriteFile("NODE2.CFG", "MERCHANTCODE=CD456\r\n");
  MerchantIdentity merchant;
  EXPECT_TRUE(check_.CheckConfigFile("NODE2.CFG", SinkInto(merchant)));
  EXPECT_EQ(merchant.merchant_code, "CD456");
  EXPECT_EQ(Line("configuration file").detail, "NODE2.CFG");
  // A named file that is missing is a problem even though PYX.CFG would be read instead.
  EXPECT_TRUE(check_.CheckConfigFile("GONE.CFG", SinkInto(merchant)));
  EXPECT_EQ(merchant.merchant_code, "AB123");
  // Both calls record the same item, and Line would return the first one, for NODE2.CFG; the
  // newest line is therefore taken from the back.
  EXPECT_EQ(check_.lines().back().problem,
            "GONE.CFG not found (the doors would read PYX.CFG instead)");
  EXPECT_EQ(check_.exit_code(), kCheckFailed);
}

TEST_F(ConfigCheckTest, PromptFileMissingShortOrWhole) {
  struct Case {
    int records;  // -1: no file
    std::string problem_start;
  };
  // The case without a file must come first, because later cases leave PYX.DAT on the host. Each
  // case gets a fresh check so that exactly one line is expected. For 48 records the expected
  // start is empty, which matches any text, so it is the exit code that proves the pass.
  for (const Case& c : {Case{-1, "missing"}, Case{10, "PYX.DAT is damaged"}, Case{48, ""}}) {
    ConfigCheck check(host_.files(), host_.env(), host_.clock());
    if (c.records >= 0) host_.WriteFile("PYX.DAT", PromptFileOf(c.records));
    check.CheckPromptFile();
    ASSERT_EQ(check.lines().size(), 1u);
    EXPECT_TRUE(check.lines()[0].problem.starts_with(c.problem_start))
        << c.records << ": " << check.lines()[0].problem;
    EXPECT_EQ(check.exit_code(), c.problem_start.empty() ? kCheckPassed : kCheckFailed);
  }
}

TEST_F(ConfigCheckTest, MerchantCodes) {
  check_.CheckMerchantCode("MERCHANTCODE", "AB123");
  check_.CheckMerchantCode("PLMERCHANTCODE", "");
  check_.CheckMerchantCode("OTHER", "AB-12");
  EXPECT_EQ(Line("MERCHANTCODE").problem, "");
  EXPECT_EQ(Line("PLMERCHANTCODE").problem, "not set (5 letters or digits)");
  EXPECT_EQ(Line("OTHER").problem, "\"AB-12\" is not 5 letters or digits");
}

TEST_F(ConfigCheckTest, ProgramFoundAsTheRunWouldFindIt) {
  std::filesystem::create_directory(host_.dir() + "/bin");
  MakeProgram("bin/paydoor", true);
  MakeProgram("bin/stuck", false);
  MakeProgram("here", true);
  host_.env().Set("PATH", host_.dir() + "/bin");
  check_.CheckProgram("in PATH, any letter case", "PAYDOOR.EXE /X");
  check_.CheckProgram("in the door directory", "HERE");
  check_.CheckProgram("not runnable", "stuck");
  check_.CheckProgram("missing", "nosuch");
  // The path is given in upper case although the directory and file were made in lower case, so
  // this passes only if letter case is ignored along the path too.
  check_.CheckProgram("path", host_.dir() + "/BIN/PAYDOOR");
  check_.CheckProgram("missing path", "/no/such/door");
  check_.CheckProgram("empty", "");
  EXPECT_EQ(Line("in PATH, any letter case").detail, host_.dir() + "/bin/paydoor");
  EXPECT_EQ(Line("in the door directory").detail, host_.dir() + "/here");
  EXPECT_NE(Line("not runnable").problem.find("stuck cannot be run by user"), std::string::npos);
  EXPECT_EQ(Line("missing").problem, "nosuch not found in the door directory or along PATH");
  EXPECT_EQ(Line("path").problem, "");
  EXPECT_EQ(Line("missing path").problem, "/no/such/door not found");
  EXPECT_EQ(Line("empty").problem, "not set");
  // The check passes exactly the programs the run finds.
  std::unique_ptr<platform::ProcessRunner> runner =
      platform::MakeHostProcessRunner(host_.files(), host_.env());
  // Two comparisons per program: Locate succeeds exactly when the check has no problem, and it
  // reports access denied exactly when the check says "cannot be run". "stuck" exercises the
  // second, "nosuch" an error of another kind.
  for (const auto& [item, program] : {std::pair{"in PATH, any letter case", "PAYDOOR.EXE"},
                                      {"in the door directory", "HERE"},
                                      {"not runnable", "stuck"},
                                      {"missing", "nosuch"}}) {
    uint16_t error = runner->Locate(program);
    EXPECT_EQ(error == platform::dos::kOk, Line(item).problem.empty()) << item;
    EXPECT_EQ(error == platform::dos::kAccessDenied,
              Line(item).problem.find("cannot be run") != std::string::npos)
        << item;
  }
}

TEST_F(ConfigCheckTest, LinesParsedAndDevicesLookedFor) {
  host_.env().Set("COM1", "telnet:fd:5");
  // This value parses as a serial device but the device does not exist, so the failure comes from
  // the access test; "pigeon:7" below already fails in parsing.
  host_.env().Set("COM2", "/dev/ttyNOSUCH");
  host_.env().Set("COM3", "pigeon:7");
  check_.CheckSetLines();
  EXPECT_EQ(Line("COM1").detail, "telnet:fd:5");
  EXPECT_NE(Line("COM2").problem.find("/dev/ttyNOSUCH cannot be opened by user"),
            std::string::npos);
  EXPECT_FALSE(Line("COM3").problem.empty());
  EXPECT_EQ(check_.lines().size(), 3u) << "only the ports the environment sets";
}

TEST_F(ConfigCheckTest, ReportHasOneLinePerItemAndAClosingLine) {
  check_.Ok("PYX.DAT");
  check_.Ok("MERCHANTCODE", "AB123");
  EXPECT_EQ(check_.Report(),
            "PYX.DAT: OK\nMERCHANTCODE: OK (AB123)\nEverything checked is usable.\n");
  EXPECT_EQ(check_.exit_code(), kCheckPassed);
  // A single problem after two passes is enough to change both the closing line and the exit code
  // of the same check.
  check_.Problem("COM1", "no such line");
  EXPECT_TRUE(check_.Report().ends_with(
      "COM1: no such line\nMend the lines above before the doors run.\n"));
  EXPECT_EQ(check_.exit_code(), kCheckFailed);
}

}  // namespace
}  // namespace kit
