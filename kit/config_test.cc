#include "kit/config.h"

#include <gtest/gtest.h>

#include "platform/fake_host.h"
#include "platform/run_time_error.h"

namespace kit {
namespace {

DoorConfig Apply(std::initializer_list<std::string_view> lines) {
  DoorConfig config;
  for (std::string_view line : lines) ApplySetting(config, line);
  return config;
}

TEST(SplitSettingTest, KeyEndsAtFirstEqualsFromThe2ndCharacter) {
  struct Case {
    std::string_view line, key, value;
  } cases[] = {
      {"PAYTO=Acme", "PAYTO", "Acme"},
      {"=X", "=X", ""},
      {"==X", "=", "X"},
      {"A=B=C", "A", "B=C"},
      {"NOEQUALS", "NOEQUALS", ""},
      {"PAYTO =X", "PAYTO ", "X"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string key, value;
    SplitSetting(c.line, &key, &value);
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(ApplySettingTest, KeysValuesAndLimits) {
  DoorConfig c = Apply({"paytO=Acme Supply", "ALLCAPS=y", "CK_VERIFY=t", "SUB_ID=abcdefg",
                        "FORCEAMOUNT=12345.678", "MRKTAXRATE=7.25", "MRKADDRESS3=Line 3"});
  EXPECT_EQ(c.pay_to, "Acme Supply");
  EXPECT_EQ(c.all_caps, "Y");
  EXPECT_EQ(c.ck_verify, "T");
  EXPECT_EQ(c.sub_id, "ABCDE");
  EXPECT_EQ(c.force_amount, "12345.6");
  EXPECT_DOUBLE_EQ(c.mrk_tax_rate, 7.25);
  EXPECT_EQ(c.mrk_address[2], "Line 3");

  EXPECT_EQ(Apply({"PAYTO=" + std::string(60, 'x')}).pay_to, std::string(40, 'x'));
  EXPECT_EQ(Apply({"PAYTO =X"}).pay_to, "");
  EXPECT_EQ(Apply({"=X"}).pay_to, "");
  EXPECT_EQ(Apply({"REJECTNUM=3", "REJECTNUM=0"}).reject_num, 0);
  EXPECT_EQ(Apply({"MERCHANTCODE=ab12c"}).merchant_code, "AB12C");
  EXPECT_EQ(Apply({"MERCHANTCODE=toolongcode"}).merchant_code, "TOOLONGCODE");
}

TEST(ApplySettingTest, NumbersParseStrictly) {
  struct Case {
    std::string_view line;
    int16_t expected;
  } cases[] = {
      {"REDIALTRIES=5", 5},   {"REDIALTRIES=5 ", 0},     {"REDIALTRIES=  5", 5},
      {"REDIALTRIES=-3", -3}, {"REDIALTRIES=$1F", 31},   {"REDIALTRIES=$", 0},
      {"REDIALTRIES=", 0},    {"REDIALTRIES=5x", 0},     {"REDIALTRIES=65537", 1},
      {"REDIALTRIES=+7", 7},  {"REDIALTRIES=$FFFF", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply({c.line}).redial_tries, c.expected) << c.line;
}

TEST(ApplySettingTest, ModemLinesFillFreeEntries) {
  DoorConfig c =
      Apply({"MODEM=2,19200,N,0,0,ATZ", "MODEM=0,2400", "MODEM=3,2400,Y,5,$2E8, atdt,  atx4"});
  EXPECT_EQ(c.modems[0].modem_port, 2);
  EXPECT_EQ(c.modems[0].modem_speed, 19200);
  EXPECT_FALSE(c.modems[0].modem_flag);
  EXPECT_EQ(c.modems[0].modem_init, "ATZ");
  EXPECT_EQ(c.modems[0].modem_dial, "");
  // The port-0 line left entry 2 free, so the third line fills it.
  EXPECT_EQ(c.modems[1].modem_port, 3);
  EXPECT_TRUE(c.modems[1].modem_flag);
  EXPECT_EQ(c.modems[1].modem_irq, 5);
  EXPECT_EQ(c.modems[1].modem_base, 0x2E8);
  EXPECT_EQ(c.modems[1].modem_init, "ATDT");
  EXPECT_EQ(c.modems[1].modem_dial, "ATX4");
  EXPECT_EQ(c.modems[2].modem_port, 0);
}

TEST(ApplySettingTest, ThirtyThirdModemLineIsIgnored) {
  DoorConfig c;
  for (int i = 1; i <= 33; ++i) ApplySetting(c, "MODEM=" + std::to_string(i) + ",2400");
  EXPECT_EQ(c.modems[31].modem_port, 32);
  for (const ModemEntry& m : c.modems) EXPECT_NE(m.modem_port, 33);
}

TEST(ReadConfigTest, FallsBackToPyxCfgAndRaisesWhenItIsMissing) {
  platform::FakeHost host;
  std::vector<std::string> said;
  auto say = [&](const std::string& s) { said.push_back(s); };
  host.WriteFile("PYX.CFG", "PAYTO=Default\r\n");
  host.WriteFile("other.cfg", "PAYTO=Other\n");

  DoorConfig c = ReadConfig(host.files(), "OTHER.CFG", say);
  EXPECT_EQ(c.pay_to, "Other");
  EXPECT_TRUE(c.config_from_command_line);
  EXPECT_EQ(said.back(), "Opening Configuration File: OTHER.CFG");

  c = ReadConfig(host.files(), "MISSING.CFG", say);
  EXPECT_EQ(c.pay_to, "Default");
  EXPECT_FALSE(c.config_from_command_line);
  EXPECT_EQ(c.config_file_name, "PYX.CFG");

  platform::FakeHost empty;
  try {
    ReadConfig(empty.files(), "", say);
    FAIL() << "no error";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.code(), 2);
  }
}

}  // namespace
}  // namespace kit
