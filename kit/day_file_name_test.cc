/*
 * Checks day file names against a fake host on which sent markers are plain empty files. NameOn
 * fixes the merchant code, so a test varies the date and the markers alone.
 */
#include "kit/day_file_name.h"

#include <gtest/gtest.h>

#include "platform/fake_host.h"

namespace kit {
namespace {

// DayFileName reads the month and day alone; the other fields are filler.
platform::DateTime Date(int month, int day) { return {1996, month, day, 12, 0, 0, 0, 0}; }

class DayFileNameTest : public testing::Test {
 protected:
  std::string NameOn(int month, int day) {
    return DayFileName(host_.files(), Date(month, day), "AB123");
  }
  void MarkSent(const std::string& name) { host_.WriteFile(name + ".SNT", ""); }
  platform::FakeHost host_;
};

TEST_F(DayFileNameTest, MonthAndDayCharacters) {
  EXPECT_EQ(NameOn(12, 5), "C50AB123");
  // Day 31 gives code 31 + 55 = 86, "V".
  EXPECT_EQ(NameOn(1, 31), "1V0AB123");
  EXPECT_EQ(NameOn(10, 10), "AA0AB123");
  EXPECT_EQ(NameOn(9, 9), "990AB123");
}

TEST_F(DayFileNameTest, OutOfRangeGivesZero) {
  EXPECT_EQ(MonthCharacter(0), '0');
  EXPECT_EQ(MonthCharacter(13), '0');
  EXPECT_EQ(DayCharacter(0), '0');
  EXPECT_EQ(DayCharacter(32), '0');
}

TEST_F(DayFileNameTest, SentMarkersMoveTheSequenceOn) {
  MarkSent("C50AB123");
  EXPECT_EQ(NameOn(12, 5), "C51AB123");
  // With "0" marked above, all ten digits are now taken and the sequence goes on to "A".
  for (char c = '1'; c <= '9'; ++c) MarkSent(std::string("C5") + c + "AB123");
  EXPECT_EQ(NameOn(12, 5), "C5AAB123");
  // A marker of another day or merchant does not count.
  EXPECT_EQ(NameOn(12, 6), "C60AB123");
  EXPECT_EQ(DayFileName(host_.files(), Date(12, 5), "ZZ999"), "C50ZZ999");
}

TEST_F(DayFileNameTest, FoundCaseInsensitively) {
  host_.WriteFile("c50ab123.snt", "");
  EXPECT_EQ(NameOn(12, 5), "C51AB123");
}

TEST_F(DayFileNameTest, AfterEverySequenceSentTheLastIsKept) {
  // The last character is marked too, yet its name still comes back: the search has nowhere
  // further to go.
  for (char c : kSequenceCharacters) MarkSent(std::string("C5") + c + "AB123");
  std::string name = NameOn(12, 5);
  EXPECT_EQ(name[2], kSequenceCharacters.back());
  EXPECT_EQ(name.size(), 8u);
}

}  // namespace
}  // namespace kit
