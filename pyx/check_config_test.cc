/*
 * Checks which values the paper-check door ends up with after reading configuration lines. Each
 * case passes whole lines through Apply, which fills the kit's settings and the door's own, and
 * then compares the members.
 */
#include "pyx/check_config.h"

#include <gtest/gtest.h>

#include "kit/config.h"
#include "kit/door_config.h"

namespace pyx {
namespace {

// The paper-check door reads the kit's settings and its own from the same lines.
struct Read {
  kit::DoorConfig door;
  CheckConfig check;
};

// Starts from fresh defaults on each call and applies the lines in order, so a case can test
// repeated keys without leftovers from an earlier one.
Read Apply(std::initializer_list<std::string_view> lines) {
  Read read;
  for (std::string_view line : lines) kit::ApplyLineTo(line, read.door, read.check);
  return read;
}

TEST(CheckConfigTest, KeysValuesAndLimits) {
  Read r = Apply({"paytO=Acme Supply", "ALLCAPS=y", "CK_VERIFY=t", "SUB_ID=abcdefg",
                  "FORCEAMOUNT=12345.678", "CK_GUAR=f", "REJECTROUTE=2", "TEMPNAME=Jane Doe"});
  const CheckConfig& c = r.check;
  EXPECT_EQ(c.pay_to, "Acme Supply");
  EXPECT_EQ(r.door.all_caps, "Y");
  EXPECT_EQ(c.ck_verify, "T");
  EXPECT_EQ(c.ck_guar, "F");
  EXPECT_EQ(c.sub_id, "ABCDE");
  EXPECT_EQ(c.reject_route, 2);
  // The amount is cut to seven characters, not rounded: "12345.678" keeps "12345.6".
  EXPECT_EQ(c.hand_off.force_amount, "12345.6");
  EXPECT_EQ(c.hand_off.temp_name, "Jane Doe");

  EXPECT_EQ(Apply({"PAYTO=" + std::string(60, 'x')}).check.pay_to, std::string(40, 'x'));
  // A blank before "=" or a missing key leaves PAYTO at its empty default.
  EXPECT_EQ(Apply({"PAYTO =X"}).check.pay_to, "");
  EXPECT_EQ(Apply({"=X"}).check.pay_to, "");
  // The later 0 replaces the 3, so a limit can be switched off again.
  EXPECT_EQ(Apply({"REJECTNUM=3", "REJECTNUM=0"}).check.reject_num, 0);
  EXPECT_EQ(Apply({"MERCHANTCODE=ab12c"}).check.merchant.merchant_code, "AB12C");
  EXPECT_EQ(Apply({"MERCHANTCODE=toolongcode"}).check.merchant.merchant_code, "TOOLONGCODE");
}

// The hand-off's lines come after the copied ones: the last line of a key wins.
TEST(CheckConfigTest, HandOffLinesOverrideTheCopiedOnes) {
  Read r = Apply({"FORCEAMOUNT=1", "ForceDisp=OLD", "ForceAmount=40.40", "ForceDisp=mrk1.bbs",
                  "TempPhone=310-555-1234"});
  EXPECT_EQ(r.check.hand_off.force_amount, "40.40");
  EXPECT_EQ(r.check.hand_off.force_disp, "MRK1.BBS");
  EXPECT_EQ(r.check.hand_off.temp_phone, "310-555-1234");
}

}  // namespace
}  // namespace pyx
