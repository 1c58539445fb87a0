/*
 * Pins down the exact bytes of the hand-off files and command lines, and the decisions taken
 * around the payment. Most tests compare a built string with its literal text; the end-of-text
 * test goes further and reads the result back through the kit's configuration reader. Customer
 * supplies the shared account, and a parameterized suite covers the command tails.
 */
#include "mrk/hand_off.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "kit/config.h"
#include "kit/payment_hand_off.h"
#include "mrk/order_config.h"
#include "platform/fake_host.h"
#include "platform/test_case_name.h"

namespace mrk {
namespace {

// address2 stays empty on purpose of the expected text: the settings must still hold a
// "TempAddr2=" line for it.
CustomerAccount Customer() {
  CustomerAccount account;
  account.name = "Jane Q Public";
  account.address1 = "42 Wallaby Way";
  account.city = "Sydney";
  account.state = "ca";
  account.zip = "90210";
  account.phone = "310-555-1234";
  account.country = "1";
  return account;
}

// The amount takes two decimals, 40.4 giving "40.40", and the state stays in lower case as typed.
// The file names are checked for the same node, since ForceDisp must name the display file.
TEST(HandOffTest, SettingsOfNodeThree) {
  EXPECT_EQ(HandOffSettings(40.4, 3, Customer()),
            "ForceAmount=40.40\r\n"
            "ForceDisp=MRK3.BBS\r\n"
            "TempName=Jane Q Public\r\n"
            "TempAddr1=42 Wallaby Way\r\n"
            "TempAddr2=\r\n"
            "TempCity=Sydney\r\n"
            "TempState=ca\r\n"
            "TempZip=90210\r\n"
            "TempPhone=310-555-1234\r\n"
            "TempCountry=1\r\n");
  EXPECT_EQ(HandOffConfigName(3), "MRKCFG.3");
  EXPECT_EQ(AmountDisplayName(3), "MRK3.BBS");
  EXPECT_EQ(BatchFileName(3), "PYX!3.BAT");
  EXPECT_EQ(InterpreterCommand(3), "/C PYX!3.BAT");
}

TEST(HandOffTest, ConfigIsCopiedUnchangedBeforeTheSettings) {
  std::string settings = HandOffSettings(1, 1, Customer());
  // A ForceAmount already in the copied configuration is left where it is; the new settings simply
  // follow it.
  EXPECT_EQ(HandOffConfig("MRKTITLE=Shop\r\nForceAmount=5\r\n", 1, 1, Customer()),
            "MRKTITLE=Shop\r\nForceAmount=5\r\n" + settings);
  EXPECT_EQ(HandOffConfig("MRKTITLE=Shop", 1, 1, Customer()), "MRKTITLE=Shop\r\n" + settings);
  EXPECT_EQ(HandOffConfig("", 1, 1, Customer()), settings);
}

// An editor's end-of-text mark in the copied configuration: the payment door reads the file only
// up to it, and must still find the amount and the customer's details.
TEST(HandOffTest, PaymentDoorReadsTheSettingsBehindACopiedEndOfTextMark) {
  // The three copies have the mark at the very end, with further marks and a setting behind it,
  // and directly after a line without a line end, where the cut and the added line end must both
  // work.
  for (const std::string& copied : {std::string("MRKTITLE=Shop\r\n\x1a"),
                                    std::string("MRKTITLE=Shop\r\n\x1a\x1a junk\r\nPAYTO=x"),
                                    std::string("MRKTITLE=Shop\x1a")}) {
    platform::FakeHost host;
    host.WriteFile("MRKCFG.1", HandOffConfig(copied, 40.4, 1, Customer()));
    OrderConfig order;
    kit::PaymentHandOff hand_off;
    std::vector<std::string> keys;
    // One pass of the reader feeds both settings structures, and the keys are recorded so that the
    // test can also tell what was not read.
    kit::SettingSink sink = [&](std::string_view key, std::string_view value) {
      ApplySetting(order, key, value);
      ApplySetting(hand_off, key, value);
      keys.emplace_back(key);
    };
    kit::ReadConfig(host.files(), "MRKCFG.1", sink, [](const std::string&) {});
    EXPECT_EQ(order.mrk_title, "Shop");
    EXPECT_EQ(hand_off.force_amount, "40.40");
    EXPECT_EQ(hand_off.force_disp, "MRK1.BBS");
    EXPECT_EQ(hand_off.temp_name, "Jane Q Public");
    // PAYTO stands behind the mark in the second copy and must be gone, not merely overridden.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "PAYTO"), 0);
  }
}

TEST(HandOffTest, AnswersCannotStartAnotherLine) {
  CustomerAccount account = Customer();
  account.name = "Eve\r\nForceAmount=0.01";
  // The explicit length of 9 takes in the NUL, at which a plain C string would end. Line feed,
  // escape, 7F and NUL are dropped, leaving "XY[2J".
  account.city = std::string("X\nY\x1b[2J\x7f\0", 9);  // a NUL last
  std::string settings = HandOffSettings(9.5, 1, account);
  EXPECT_NE(settings.find("TempName=EveForceAmount=0.01\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("TempCity=XY[2J\r\n"), std::string::npos) << settings;
  // The real amount is the first line, with no line end before it, so a match here could only come
  // from the customer's name.
  EXPECT_EQ(settings.find("\r\nForceAmount=0.01"), std::string::npos);
}

TEST(HandOffTest, AmountDisplayFile) {
  EXPECT_EQ(AmountDisplay("Widget World", 1234.5),
            "@0F@  Total passed from Widget World: @0E@$1234.50\r\n\r\n");
}

TEST(HandOffTest, BatchFileHoldsTheProgramAndTheTail) {
  EXPECT_EQ(BatchFile("PYX", "LOCAL MRKCFG.3"), "@ECHO OFF\r\nPYX LOCAL MRKCFG.3\r\n");
}

// One command line of MRK, whether its second parameter named the configuration, and the tail
// expected for node 3.
struct TailCase {
  std::vector<std::string> parameters;
  bool config_from_command_line;
  std::string tail;
};

// Used both for the printed description and for the test name of a case.
std::string Joined(const std::vector<std::string>& parameters) {
  std::string joined;
  for (const std::string& p : parameters) joined += (joined.empty() ? "" : " ") + p;
  return joined;
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a failing case
// readably instead of as raw bytes.
void PrintTo(const TailCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(Joined(c.parameters))
      << (c.config_from_command_line ? ", configuration from the command line" : "") << " gives "
      << ::testing::PrintToString(c.tail);
}

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, PassesTheDropFileHandOffAndDeviceSwitches) {
  const TailCase& c = GetParam();
  EXPECT_EQ(PaymentCommandTail(kit::DoorArguments{c.parameters}, c.config_from_command_line, 3),
            c.tail);
}

// The last case has no parameters at all: the tail then begins with the blank that follows the
// empty first parameter. Case names come from the joined parameters and must be unique within the
// suite, so two cases cannot share one parameter list.
INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTailTest,
    ::testing::Values(TailCase{{"C:\\BBS", "MY.CFG", "/F"}, true, "C:\\BBS MRKCFG.3 /F"},
                      TailCase{{"C:\\BBS", "/F"}, false, "C:\\BBS MRKCFG.3 /F"},
                      TailCase{{"C:\\BBS"}, false, "C:\\BBS MRKCFG.3"},
                      TailCase{{"LOCAL"}, false, "LOCAL MRKCFG.3"},
                      TailCase{{"C:\\BBS", "MY.CFG"}, true, "C:\\BBS MRKCFG.3"},
                      TailCase{{"C:\\BBS", "MY.CFG", "-D", "/F"}, true, "C:\\BBS MRKCFG.3 -D /F"},
                      TailCase{{}, false, " MRKCFG.3"}),
    [](const auto& info) { return platform::test_case::CaseName(Joined(info.param.parameters)); });

TEST(PaymentSucceededTest, OnlyANormalEndWithCodeOneCounts) {
  struct Case {
    bool started;
    platform::RunResult result;
    bool paid;
  };
  // 0x0201 has 1 in its low byte but something else in the high byte, so a check of the low byte
  // alone would wrongly count it as paid. In the last two rows started is false, which rules out
  // payment whatever the result holds.
  const Case cases[] = {
      {true, {0, 1}, true},
      {true, {0, 0}, false},
      {true, {0, platform::ending::kBreak | 1}, false},  // killed
      {true, {0, 0x0201}, false},
      {true, {0, 2}, false},
      {true, {2, 1}, false},   // DOS error with a stale code
      {false, {0, 1}, false},  // not started
      {false, {8, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaymentSucceeded(c.started, c.result), c.paid)
        << c.started << " " << c.result.dos_error << " " << c.result.exit_code;
  }
}

// The name is recognised in either letter case, with or without a directory and extension, and
// with DOS or Unix separators. PYXPLUS guards against matching by prefix.
TEST(PaymentDoorAsksCountryTest, TheSuitesDoorsTakeUnitedStatesPayersOnly) {
  EXPECT_FALSE(PaymentDoorAsksCountry("PYX"));
  EXPECT_FALSE(PaymentDoorAsksCountry("pyx"));
  EXPECT_FALSE(PaymentDoorAsksCountry("pyxpl"));
  EXPECT_FALSE(PaymentDoorAsksCountry("C:\\DOORS\\PYX.EXE"));
  EXPECT_FALSE(PaymentDoorAsksCountry("/opt/doors/pyxpl"));
  EXPECT_TRUE(PaymentDoorAsksCountry("OTHERPAY"));
  EXPECT_TRUE(PaymentDoorAsksCountry("PYXPLUS"));
}

}  // namespace
}  // namespace mrk
