#include "kit/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kit {
namespace {

struct MarkerCase {
  std::string_view text;
  std::string_view marker;
  size_t at;
};

constexpr size_t kNone = std::string_view::npos;
const MarkerCase kMarkerCases[] = {
    {"@CLS@", "@CLS@", 0},
    {"before @cLs@ after", "@CLS@", 7},
    {"@@CLS@", "@CLS@", 1},                    // a lone "@" before the marker
    {"@CL@CLS@", "@CLS@", 3},                  // a near miss, then the marker
    {"a@nopause@b@NOPAUSE@", "@NOPAUSE@", 1},  // the first of two
    {"@CLS", "@CLS@", kNone},                  // cut short at the end
    {"CLS@", "@CLS@", kNone},
    {"", "@CLS@", kNone},
    {"@PAUSE@", "@NOPAUSE@", kNone},  // longer than the text
    {"@\xc7LS@", "@CLS@", kNone},     // only A-Z and a-z change case
    {"x@title@", "@TITLE@", 1},
};

class FindMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(FindMarkerTest, FindsTheFirstInAnyLetterCase) {
  EXPECT_EQ(FindMarker(GetParam().text, GetParam().marker), GetParam().at);
}

INSTANTIATE_TEST_SUITE_P(Text, FindMarkerTest, ::testing::ValuesIn(kMarkerCases));

}  // namespace
}  // namespace kit
