#include "kit/dropfile.h"

#include <gtest/gtest.h>

#include "platform/test_host.h"

namespace kit {
namespace {

TEST(DropFileTest, LocalModeAndPaths) {
  for (std::string_view p : {"/L", "-l", "local", "LOCAL"}) EXPECT_TRUE(IsLocalMode(p)) << p;
  for (std::string_view p : {"", "L", "/LOCAL", "C:\\BBS"}) EXPECT_FALSE(IsLocalMode(p)) << p;
  EXPECT_EQ(DropFilePath("C:\\BBS\\NODE1"), "C:\\BBS\\NODE1\\DOOR.SYS");
  EXPECT_EQ(DropFilePath("C:"), "C:DOOR.SYS");
  EXPECT_EQ(DropFilePath("C:\\BBS\\"), "C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(DropFilePath(""), "DOOR.SYS");
}

TEST(DropFileTest, UserNameNormalisation) {
  struct Case {
    std::string_view line, name;
  } cases[] = {
      {"JOHN Q PUBLIC", "John Q"},
      {"SYSOP", "Sysop"},
      {"mary  ann", "Mary Ann"},
      {"o'BRIEN smith", "O'brien Smith"},
      {"  ", ""},
      {"ANNE ", "Anne"},
      {"jean-luc PICARD", "Jean-luc Picard"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseUserName(c.line), c.name) << c.line;
}

TEST(DropFileTest, FieldsFromLines) {
  DoorSession s;
  s.DropLines = LocalDropLines();
  FillSessionFromLines(s, Timestamp{100, 1000});
  EXPECT_EQ(s.UserName, "Local User");
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.SecondsLeft, 53880);
  EXPECT_TRUE(s.AnsiCaller);
  EXPECT_FALSE(s.RipCaller);
  EXPECT_EQ(s.PageLength, 23);
  EXPECT_TRUE(s.ErrorCorrecting && s.LocalBell && s.RemoteBell);
  EXPECT_EQ(s.Line(1), "COM0:");

  s.DropLines[19] = "rip";
  s.DropLines[17] = "300";
  s.DropLines[8] = "";
  FillSessionFromLines(s, Timestamp{100, 1000});
  EXPECT_TRUE(s.AnsiCaller && s.RipCaller);
  EXPECT_EQ(s.WarnAt, s.SessionStart);
  EXPECT_FALSE(s.RemoteBell);

  s.DropLines[19] = "NG";
  s.DropLines[17] = "100";
  FillSessionFromLines(s, Timestamp{100, 100});
  EXPECT_FALSE(s.AnsiCaller || s.RipCaller);
  EXPECT_EQ(s.WarnAt, (Timestamp{99, 86300}));
  EXPECT_EQ(s.LimitAt, (Timestamp{100, 200}));
}

TEST(DropFileTest, ShortFileGivesEmptyLinesAndLongLinesAreCut) {
  platform::TestHost host;
  std::string text;
  for (int i = 1; i <= 30; ++i)
    text += (i == 10 ? std::string(300, 'A') : std::to_string(i)) + "\r\n";
  host.WriteFile("node1/door.sys", text);
  auto lines = ReadDropLines(host.files(), DropFilePath("NODE1"));
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[9].size(), 255u);
  EXPECT_EQ(lines[10], "11");
  EXPECT_EQ(lines[30], "");
  EXPECT_EQ(lines[51], "");
}

TEST(TimestampTest, CarryBorrowAndDifference) {
  Timestamp t{10, 86000};
  EXPECT_EQ(t.Plus(500), (Timestamp{11, 100}));
  EXPECT_EQ(t.Plus(-86001), (Timestamp{9, 86399}));
  EXPECT_EQ(t.Plus(-86000 - 86400 * 2), (Timestamp{8, 0}));
  TimeDifference d = Difference(Timestamp{12, 7384}, Timestamp{11, 0});
  EXPECT_EQ(d.days, 1);
  EXPECT_EQ(d.seconds, 7384);
  EXPECT_LT((Timestamp{10, 86399}), (Timestamp{11, 0}));
  EXPECT_EQ(Difference(Timestamp{1, 0}, Timestamp{1, 50}).TotalSeconds(), -50);
}

}  // namespace
}  // namespace kit
