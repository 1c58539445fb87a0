#include "kit/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "platform/test_case_name.h"

namespace kit {
namespace {

struct MarkerCase {
  std::string_view text;
  std::string_view marker;
  size_t at;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text)) << ", " << c.marker << " at "
      << (c.at == std::string_view::npos ? "none" : std::to_string(c.at));
}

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

INSTANTIATE_TEST_SUITE_P(
    Text, FindMarkerTest, ::testing::ValuesIn(kMarkerCases), [](const auto& info) {
      std::string text;  // "@" spelt out: it is most of what tells the cases apart
      for (char c : info.param.text) text += c == '@' ? std::string("At") : std::string(1, c);
      return platform::test_case::CaseName(text);
    });

}  // namespace
}  // namespace kit
