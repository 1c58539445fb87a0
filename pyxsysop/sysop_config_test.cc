#include "pyxsysop/sysop_config.h"

#include <gtest/gtest.h>

#include "kit/config.h"

namespace pyxsysop {
namespace {

SysopConfig Apply(std::initializer_list<std::string_view> lines) {
  return kit::SettingsOfLines<SysopConfig>(lines);
}

TEST(SysopConfigTest, NumbersParseStrictly) {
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

TEST(SysopConfigTest, KeysValuesAndDialNamesInOrder) {
  SysopConfig c = Apply({"AccountName=demo user", "REDIALDELAY=30", "packer=pkzip", "CMDLINE=-a",
                         "DIALNAME=Board,127.0.0.1:2323", "dialname=Two,host:1",
                         "MERCHANTCODE=ab12c", "PLMERCHANTCODE=pl123"});
  EXPECT_EQ(c.account_name, "DEMO USER");
  EXPECT_EQ(c.redial_delay, 30);
  EXPECT_EQ(c.packer, "PKZIP");
  EXPECT_EQ(c.cmd_line, "-A");
  EXPECT_EQ(c.dial_names, (std::vector<std::string>{"Board,127.0.0.1:2323", "Two,host:1"}));
  EXPECT_EQ(c.merchant.merchant_code, "AB12C");
  EXPECT_EQ(c.merchant.pl_merchant_code, "PL123");
}

TEST(SysopConfigTest, SftpSettingsKeepTheirLetterCase) {
  SysopConfig c = Apply({"SftpUrl=sftp://Batch@Drop.example.com:2222/In/", "SFTPKEY=keys/Id_Ed",
                         "sftpknownhosts=/srv/Known", "SFTPTIMEOUT=45"});
  EXPECT_EQ(c.sftp_url, "sftp://Batch@Drop.example.com:2222/In/");
  EXPECT_EQ(c.sftp_key, "keys/Id_Ed");
  EXPECT_EQ(c.sftp_known_hosts, "/srv/Known");
  EXPECT_EQ(c.sftp_timeout, 45);
}

TEST(SysopConfigTest, ModemLinesFillFreeEntries) {
  SysopConfig c =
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

TEST(SysopConfigTest, ThirtyThirdModemLineIsIgnored) {
  SysopConfig c;
  for (int i = 1; i <= 33; ++i) kit::ApplyLineTo("MODEM=" + std::to_string(i) + ",2400", c);
  EXPECT_EQ(c.modems[31].modem_port, 32);
  for (const ModemEntry& m : c.modems) EXPECT_NE(m.modem_port, 33);
}

}  // namespace
}  // namespace pyxsysop
