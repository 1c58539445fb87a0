/*
 * Feeds configuration lines through the kit into an OrderConfig and checks the stored values,
 * covering key case, length limits, an unknown key and a bad number.
 */
#include "mrk/order_config.h"

#include <gtest/gtest.h>

#include "kit/config.h"

namespace mrk {
namespace {

OrderConfig Apply(std::initializer_list<std::string_view> lines) {
  return kit::SettingsOfLines<OrderConfig>(lines);
}

TEST(OrderConfigTest, KeysValuesAndLimits) {
  OrderConfig c =
      Apply({"MRKTAXRATE=7.25", "MRKADDRESS3=Line 3", "mrkaddress1=Line 1", "MRKADDRESS5=Line 5",
             "MRKTITLE=" + std::string(60, 't'), "MRKPROGRAM=pyx.exe", "MRKTAXSTATE=California",
             "MRKSHIPFLAT=5", "MRKSHIPPOUND=x"});
  EXPECT_DOUBLE_EQ(c.mrk_tax_rate, 7.25);
  EXPECT_EQ(c.mrk_address[0], "Line 1");
  // Address lines go by their number, not by order of arrival, and MRKADDRESS5 matches no key.
  EXPECT_EQ(c.mrk_address[1], "");
  EXPECT_EQ(c.mrk_address[2], "Line 3");
  EXPECT_EQ(c.mrk_address[3], "");
  EXPECT_EQ(c.mrk_title, std::string(50, 't'));
  EXPECT_EQ(c.mrk_program, "PYX.EXE");
  EXPECT_EQ(c.mrk_tax_state, "California");
  EXPECT_DOUBLE_EQ(c.mrk_ship_flat, 5);
  // The text x is not a number and leaves 0.
  EXPECT_DOUBLE_EQ(c.mrk_ship_pound, 0);
}

}  // namespace
}  // namespace mrk
