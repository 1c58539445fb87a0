/*
 * Checks the conversion between double and the 6-byte number in both directions. A table of
 * exactly stored values goes through both, one test per value; the other tests cover rounding,
 * inputs that become 0, values beyond the range and random byte patterns. Encoded results are
 * compared byte for byte, so a wrong sign bit or byte order shows.
 */
#include "mrk/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "platform/test_case_name.h"

namespace mrk {
namespace {

struct Real48Case {
  double value;
  Real48 bytes;
};

void PrintTo(const Real48Case& c, std::ostream* os) {
  *os << c.value << " as";
  for (uint8_t byte : c.bytes.bytes) *os << " " << platform::test_case::Hex(byte);
}

// Example: 45 = 1.40625 * 2^5, so the exponent byte is 129 + 5 = 0x86, and 0.40625 * 128 = 52 =
// 0x34 fills the low 7 bits of byte 5. For a negative value 0x80 is added there: -0.75 has 0x40 +
// 0x80 = 0xC0.
const Real48Case kExactCases[] = {
    {100.0, {{0x87, 0, 0, 0, 0, 0x48}}}, {45.0, {{0x86, 0, 0, 0, 0, 0x34}}},
    {0.0, {{0, 0, 0, 0, 0, 0}}},         {1.0, {{0x81, 0, 0, 0, 0, 0}}},
    {0.5, {{0x80, 0, 0, 0, 0, 0}}},      {-100.0, {{0x87, 0, 0, 0, 0, 0xC8}}},
    {-0.75, {{0x80, 0, 0, 0, 0, 0xC0}}}, {2.5, {{0x82, 0, 0, 0, 0, 0x20}}},
};

class Real48ExactTest : public ::testing::TestWithParam<Real48Case> {};

TEST_P(Real48ExactTest, EncodesAndDecodesExactly) {
  const Real48Case& c = GetParam();
  EXPECT_EQ(Real48::FromDouble(c.value), c.bytes);
  EXPECT_EQ(c.bytes.ToDouble(), c.value);
}

INSTANTIATE_TEST_SUITE_P(Values, Real48ExactTest, ::testing::ValuesIn(kExactCases),
                         [](const auto& info) {
                           std::ostringstream value;
                           value << info.param.value;
                           std::string name = value.str();
                           // The sign becomes a word so that 100 and -100 get different names, as
                           // gtest requires.
                           if (name.starts_with('-')) name.replace(0, 1, "Minus");
                           return "Value" + platform::test_case::CaseName(name);
                         });

TEST(Real48Test, OneCentRoundsToNearest) {
  // 0.01 = 1.28 * 2^-7: the fraction 0.28 * 2^39 rounds up to 0x23D70A3D71.
  Real48 cent = Real48::FromDouble(0.01);
  EXPECT_EQ(cent, (Real48{{0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}}));
  EXPECT_NEAR(cent.ToDouble(), 0.01, 1e-14);
}

TEST(Real48Test, FractionsOfCentsStayWithinHalfAUnitOfTheLastPlace) {
  for (double value : {0.001, 0.005, 19.995, 1234.567, 9999.991, -0.004, -5.555}) {
    double back = Real48::FromDouble(value).ToDouble();
    // Half a unit of the last place is 2^-40 times the value's power of two. The value is at least
    // that power, so the bound is never tighter than correct rounding allows.
    EXPECT_LE(std::fabs(back - value), std::fabs(value) * std::ldexp(1.0, -40)) << value;
  }
  // Away from half cents, whole cents come out as from the double itself.
  for (double value : {0.001, 0.004, 1234.567, 9999.991, 9999.99, -3.333}) {
    EXPECT_EQ(std::llround(Real48::FromDouble(value).ToDouble() * 100), std::llround(value * 100))
        << value;
  }
  // A half cent lies between two stored numbers; 19.995 is stored just below it.
  EXPECT_LT(Real48::FromDouble(19.995).ToDouble(), 19.995);
}

TEST(Real48Test, NegativeZeroAndNanAreZero) {
  EXPECT_EQ(Real48::FromDouble(-0.0), Real48{});
  EXPECT_EQ(Real48::FromDouble(std::nan("")), Real48{});
  // Exponent 0 means 0 whatever the other bytes hold.
  EXPECT_EQ((Real48{{0, 1, 2, 3, 4, 0xFF}}).ToDouble(), 0.0);
}

// The last case is 2 - 2^-52, whose 52 fraction bits are all ones. Cut to 39 bits it rounds up to
// 2.0, so the exponent goes from 0x81 to 0x82 and the fraction to 0.
TEST(Real48Test, OutOfRangeValuesClampOrVanish) {
  EXPECT_EQ(Real48::FromDouble(1e300), (Real48{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}));
  EXPECT_EQ(Real48::FromDouble(-1e300), (Real48{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(Real48::FromDouble(1e-300), Real48{});
  // Rounding that carries into the exponent.
  EXPECT_EQ(Real48::FromDouble(std::nextafter(2.0, 0.0)), (Real48{{0x82, 0, 0, 0, 0, 0}}));
}

TEST(Real48Test, EveryStoredNumberSurvivesTheDouble) {
  std::mt19937 random(48);
  for (int i = 0; i < 20000; ++i) {
    Real48 r;
    for (uint8_t& b : r.bytes) b = static_cast<uint8_t>(random());
    // With exponent 0 any other bytes decode to 0, which encodes as six zero bytes, so such a
    // pattern could not come back.
    if (r.bytes[0] == 0) continue;
    EXPECT_EQ(Real48::FromDouble(r.ToDouble()), r);
  }
}

}  // namespace
}  // namespace mrk
