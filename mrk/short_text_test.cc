/*
 * Checks that the fixed-size text cuts what does not fit, keeps its bytes unchanged and can stand
 * in for a string in comparisons, concatenation and assignment.
 */
#include "mrk/short_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mrk {
namespace {

TEST(ShortTextTest, HoldsUpToItsSizeAndCutsALongerText) {
  struct Case {
    std::string_view assigned;
    std::string_view held;
  };
  // The last case passes its length because a C string would end at the NUL.
  const Case kCases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcd", "abcd"},
      {"abcde", "abcd"},
      {std::string_view("a\0b\xff", 4), std::string_view("a\0b\xff", 4)},  // bytes kept as they are
  };
  for (const Case& c : kCases) {
    ShortText<4> text = c.assigned;
    EXPECT_EQ(text.view(), c.held) << c.assigned;
    EXPECT_EQ(text.empty(), c.held.empty());
  }
}

TEST(ShortTextTest, ReadsLikeAString) {
  ShortText<50> text = std::string("Widget");
  EXPECT_EQ(text, "Widget");
  EXPECT_EQ(text, std::string("Widget"));
  EXPECT_NE(text, ShortText<50>("Widgets"));
  EXPECT_EQ("Item: " + text, "Item: Widget");
  std::string copied;
  copied = text;
  EXPECT_EQ(copied, "Widget");
  text = "";  // a shorter text replaces the whole of a longer one
  EXPECT_TRUE(text.empty());
  // Equality looks at the characters within the length, so what the longer text left in the array
  // does not count.
  EXPECT_EQ(text, ShortText<50>());
}

}  // namespace
}  // namespace mrk
