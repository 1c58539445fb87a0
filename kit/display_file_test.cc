/*
 * Checks how a display file is found and how it is paged to the caller. The lookup half runs a
 * table of disk layouts through FindDisplayFile and compares the path returned. The paging half
 * writes SHOW.BBS, queues the keys that will answer the prompts, plays the file with
 * ShowDisplayFile and then examines the bytes the caller was sent. Keys must be queued before the
 * call, because the prompts are answered while it runs.
 */
#include "kit/display_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/door_test_support.h"

namespace kit {
namespace {

using testing::CountOf;
using testing::TestDoor;

constexpr std::string_view kMore = "More?";

// One row of the lookup table: the files present, the caller's graphics mode, the name asked for
// and the path expected.
struct LookupCase {
  const char* label;
  std::vector<std::string> files;  // as they lie on the disk
  bool rip;
  std::string name;
  std::string shown;  // the path found, "" for none
};

// GoogleTest picks this up by its name and signature, so a failing row prints its contents in
// readable form.
void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << c.label << ": files " << ::testing::PrintToString(c.files) << (c.rip ? ", RIP" : "")
      << ", " << c.name << " shows " << ::testing::PrintToString(c.shown);
}

// The rows fix the search order: DISP is tried before the current directory, and within one place
// a RIP caller gets .RIP before .BBS. The place outranks the type, so DISP\EDIT3.BBS beats
// EDIT3.RIP here. An extension in the name asked for is replaced, and the path returned keeps the
// spelling of the request, not that of the disk.
const LookupCase kLookupCases[] = {
    {"bbs_here", {"EDIT3.BBS"}, false, "EDIT3", "EDIT3.BBS"},
    {"disp_wins", {"EDIT3.BBS", "DISP/EDIT3.BBS"}, false, "EDIT3", "DISP\\EDIT3.BBS"},
    {"ansi_ignores_rip", {"EDIT3.RIP"}, false, "EDIT3", ""},
    {"rip_without_rip_files", {"EDIT3.BBS", "DISP/EDIT3.BBS"}, true, "EDIT3", "DISP\\EDIT3.BBS"},
    {"rip_disp_bbs_wins_over_rip_here",
     {"EDIT3.RIP", "DISP/EDIT3.BBS"},
     true,
     "EDIT3",
     "DISP\\EDIT3.BBS"},
    {"rip_file_wins_in_one_place", {"EDIT3.BBS", "EDIT3.RIP"}, true, "EDIT3", "EDIT3.RIP"},
    {"rip_disp_rip", {"DISP/EDIT3.BBS", "DISP/EDIT3.RIP"}, true, "EDIT3", "DISP\\EDIT3.RIP"},
    {"other_extension", {"EDIT3.BBS"}, false, "EDIT3.TXT", "EDIT3.BBS"},
    {"bare_stem", {"EDIT3"}, false, "EDIT3.ANS", "EDIT3"},
    {"found_case_insensitively", {"disp/edit3.bbs"}, false, "Edit3", "DISP\\Edit3.BBS"},
    {"nothing", {"OTHER.BBS"}, false, "EDIT3", ""},
    {"dot_in_directory", {"sub.dir/EDIT3.BBS"}, false, "SUB.DIR\\EDIT3", "SUB.DIR\\EDIT3.BBS"},
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FindsTheFileForTheCaller) {
  const LookupCase& c = GetParam();
  TestDoor t;
  if (c.rip) t.SetLine(20, "RIP");
  for (const std::string& file : c.files) t.host.WriteFile(file, "x\r\n");
  EXPECT_EQ(FindDisplayFile(t.door, c.name), c.shown);
}

// The labels become part of the test names, so they must be unique and hold nothing but letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ShowDisplayFile, LookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.label); });

class PagingTest : public ::testing::Test {
 protected:
  // A file of numbered lines "Line 1" to "Line n".
  void WriteLines(int n, const std::string& first = "") {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      text += (i == 1 && !first.empty()) ? first : "Line " + std::to_string(i);
      text += "\r\n";
    }
    t_.host.WriteFile("SHOW.BBS", text);
  }
  // The line numbers shown right before each paging prompt.
  std::vector<int> PromptsAfter(const std::string& sent) {
    std::vector<int> after;
    for (size_t at = sent.find(kMore); at != std::string::npos; at = sent.find(kMore, at + 1)) {
      // Searches backwards from the prompt for the nearest numbered line, so a numbered line must
      // come before each prompt. The 5 skips "Line ", and stoi stops at the first character that
      // is no digit.
      size_t line = sent.rfind("Line ", at);
      after.push_back(std::stoi(sent.substr(line + 5)));
    }
    return after;
  }
  TestDoor t_;
};

TEST_F(PagingTest, FiftyLinesWithPageLength23StopAfterLines22And44) {
  WriteLines(50);
  t_.caller->Type("  ");
  ShowDisplayFile(t_.door, "SHOW");
  std::string sent = t_.Sent();
  EXPECT_EQ(PromptsAfter(sent), (std::vector<int>{22, 44}));
  EXPECT_NE(sent.find("Line 50\r\n"), std::string::npos);
  // The prompt goes away again before the next line.
  EXPECT_NE(sent.find("Line 22\r\nMore?\r\r\x1b[KLine 23\r\n"), std::string::npos);
}

// No key is queued, as no prompt may appear. The 14 characters compared are 4 and 3 for the escape
// sequences, 5 for the title and 2 for the line end.
TEST_F(PagingTest, ClsInTheFirstLineTurnsPagingOff) {
  WriteLines(50, "@CLS@Title");
  ShowDisplayFile(t_.door, "SHOW");
  std::string sent = t_.Sent();
  EXPECT_EQ(CountOf(sent, std::string(kMore)), 0);
  EXPECT_EQ(sent.substr(0, 14), "\x1b[2J\x1b[HTitle\r\n");
}

TEST_F(PagingTest, NoPauseAndPauseMarkers) {
  t_.host.WriteFile("SHOW.BBS", "Line 1@nopause@\r\nLine 2\r\nLine 3 @Pause@end\r\nLine 4\r\n");
  t_.door.session.page_length = 2;
  t_.caller->Type("x");
  ShowDisplayFile(t_.door, "SHOW");
  std::string sent = t_.Sent();
  EXPECT_EQ(PromptsAfter(sent), (std::vector<int>{3}));
  EXPECT_NE(sent.find("Line 1\r\nLine 2\r\nLine 3 end\r\nMore?"), std::string::npos);
}

// The first marker clears the screen before any text of its line, even the "a" that precedes it.
// The second one, in lower case, clears at its own place between "b" and "c".
TEST_F(PagingTest, OnlyTheFirstClsIsTakenByThePlayer) {
  t_.host.WriteFile("SHOW.BBS", "a@CLS@b@cls@c\r\n");
  ShowDisplayFile(t_.door, "SHOW");
  EXPECT_EQ(t_.Sent(), "\x1b[2J\x1b[Hab\x1b[2J\x1b[Hc\r\n");
}

// With no key queued, the single prompt runs out on the virtual clock and the file then continues
// to its end.
TEST_F(PagingTest, PromptTimesOutAfterAboutThirtySeconds) {
  WriteLines(30);
  int64_t start = t_.host.clock().MonotonicMs();
  ShowDisplayFile(t_.door, "SHOW");
  int64_t waited = t_.host.clock().MonotonicMs() - start;
  EXPECT_GE(waited, 29900);
  EXPECT_LE(waited, 30100);
  EXPECT_NE(t_.Sent().find("Line 30"), std::string::npos);
  EXPECT_LT(t_.host.clock().idle_calls(), 100);  // waited, did not spin
}

TEST_F(PagingTest, StopEndsTheFileAtOnce) {
  WriteLines(50);
  t_.caller->Type("s");
  ShowDisplayFile(t_.door, "SHOW");
  std::string sent = t_.Sent();
  EXPECT_EQ(PromptsAfter(sent), (std::vector<int>{22}));
  EXPECT_EQ(sent.find("Line 23"), std::string::npos);
}

TEST_F(PagingTest, NonStopAnswerShowsTheRest) {
  WriteLines(80);
  t_.host.keyboard().Type("N");
  ShowDisplayFile(t_.door, "SHOW");
  std::string sent = t_.Sent();
  EXPECT_EQ(PromptsAfter(sent), (std::vector<int>{22}));
  EXPECT_NE(sent.find("Line 80"), std::string::npos);
}

// Four keys are needed for four lines, since the last line is followed by a prompt too.
TEST_F(PagingTest, PageLengthZeroStopsAfterEveryLine) {
  WriteLines(4);
  t_.door.session.page_length = 0;
  t_.caller->Type("abcd");
  ShowDisplayFile(t_.door, "SHOW");
  EXPECT_EQ(PromptsAfter(t_.Sent()), (std::vector<int>{1, 2, 3, 4}));
}

// Neither the caller nor the local screen gets an error message.
TEST_F(PagingTest, MissingFileShowsNothing) {
  ShowDisplayFile(t_.door, "NOSUCH");
  EXPECT_EQ(t_.Sent(), "");
  EXPECT_EQ(t_.screen().RowText(1), std::string(80, ' '));
}

// The 300 characters lose their last 45, but the line end is still sent.
TEST_F(PagingTest, LinesAreCutAt255AndSubstitutionIsEmpty) {
  t_.host.WriteFile("SHOW.BBS", "a@SUB@b\r\n" + std::string(300, 'x') + "\r\n");
  ShowDisplayFile(t_.door, "SHOW");
  EXPECT_EQ(t_.Sent(), "ab\r\n" + std::string(255, 'x') + "\r\n");
}

}  // namespace
}  // namespace kit
