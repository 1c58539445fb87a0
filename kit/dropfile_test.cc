/*
 * Checks the way from a drop file to a filled DoorSession. FindDropFile picks the file,
 * ReadDropFileText turns it into lines with a problem or notes, DoorSysLines brings them to a
 * fixed layout, and FillSessionFromLines sets the session's fields from it. Door32SysLines
 * converts DOOR32.SYS lines into the same layout, so one fill serves both kinds. Indexes into
 * drop_lines are one less than the line numbers that Line, Number and Value take.
 */
#include "kit/dropfile.h"

#include <gtest/gtest.h>

#include "kit/door32_sys.h"
#include "platform/fake_host.h"

namespace kit {
namespace {

TEST(DropFileTest, LocalModeAndPaths) {
  for (std::string_view p : {"/L", "-l", "local", "LOCAL"}) EXPECT_TRUE(IsLocalMode(p)) << p;
  for (std::string_view p : {"", "L", "/LOCAL", "C:\\BBS"}) EXPECT_FALSE(IsLocalMode(p)) << p;
  EXPECT_EQ(DropFilePath("C:\\BBS\\NODE1"), "C:\\BBS\\NODE1\\DOOR.SYS");
  // A bare drive gets no backslash, since "C:\DOOR.SYS" would name the drive's root instead of its
  // current directory.
  EXPECT_EQ(DropFilePath("C:"), "C:DOOR.SYS");
  EXPECT_EQ(DropFilePath("C:\\BBS\\"), "C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(DropFilePath(""), "DOOR.SYS");
}

// The name keeps its first two words, each with a capital first letter and the rest in small
// letters. Runs of blanks count as one separator, and an apostrophe or hyphen does not start a new
// word, so "jean-luc" becomes "Jean-luc".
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
  s.drop_lines = LocalDropLines();
  FillSessionFromLines(s, Timestamp{100, 1000});
  EXPECT_EQ(s.user_name, "Local User");
  EXPECT_EQ(s.node_number, 1);
  EXPECT_EQ(s.seconds_left, 53880);
  EXPECT_TRUE(s.ansi_caller);
  EXPECT_FALSE(s.rip_caller);
  EXPECT_EQ(s.page_length, 23);
  EXPECT_TRUE(s.error_correcting && s.local_bell && s.remote_bell);
  EXPECT_EQ(s.Line(1), "COM0:");

  s.drop_lines[19] = "rip";
  s.drop_lines[17] = "300";
  s.drop_lines[8] = "";
  FillSessionFromLines(s, Timestamp{100, 1000});
  EXPECT_TRUE(s.ansi_caller && s.rip_caller);
  // The warning falls 300 seconds before the limit: with 300 seconds left from {100, 1000} the
  // limit is {100, 1300}, and the warning is due at the start itself.
  EXPECT_EQ(s.warn_at, s.session_start);
  EXPECT_FALSE(s.remote_bell);

  s.drop_lines[19] = "NG";
  s.drop_lines[17] = "100";
  FillSessionFromLines(s, Timestamp{100, 100});
  EXPECT_FALSE(s.ansi_caller || s.rip_caller);
  // The limit is 100 + 100 = 200 seconds into day 100; 300 seconds earlier is -100, which borrows
  // a day and gives 86400 - 100 = 86300 on day 99.
  EXPECT_EQ(s.warn_at, (Timestamp{99, 86300}));
  EXPECT_EQ(s.limit_at, (Timestamp{100, 200}));
}

TEST(DropFileTest, ShortFileGivesEmptyLinesAndLongLinesAreCut) {
  platform::FakeHost host;
  std::string text;
  for (int i = 1; i <= 30; ++i)
    text += (i == 10 ? std::string(100 * 1024, 'A') : std::to_string(i)) + "\r\n";
  // Written in small letters with a slash and read back as "NODE1\DOOR.SYS", so the lookup must
  // ignore case and take either separator.
  host.WriteFile("node1/door.sys", text);
  DropFileText read = ReadDropFileText(host.files(), DropFilePath("NODE1"));
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.notes,
            std::vector<std::string>{"NODE1\\DOOR.SYS line 10: 102400 characters cut to 255"});
  // The file has 30 lines; the indexes past them, up to 51, must still be readable and give empty
  // strings.
  auto lines = DoorSysLines(read.lines);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[9].size(), 255u);
  EXPECT_EQ(lines[10], "11");
  EXPECT_EQ(lines[30], "");
  EXPECT_EQ(lines[51], "");
}

// The joining separator follows the directory's own style: a slash for host paths, a backslash
// where the last separator is one, and none added after a trailing separator.
TEST(DropFileTest, HostDirectoriesJoinCleanly) {
  EXPECT_EQ(DropFilePath("/srv/bbs/node1"), "/srv/bbs/node1/DOOR.SYS");
  EXPECT_EQ(DropFilePath("/srv/bbs\\node1"), "/srv/bbs\\node1\\DOOR.SYS");
  EXPECT_EQ(DropFilePath("/srv/bbs/node1/"), "/srv/bbs/node1/DOOR.SYS");
  EXPECT_EQ(DropFilePath("../node1", kDoor32SysName), "../node1/DOOR32.SYS");
}

// DOOR.SYS wins when a directory holds both files, and it is also the path reported when nothing
// is found. A parameter that names a file is used unchanged, and "node1.drop" is taken as a
// DOOR.SYS.
TEST(DropFileTest, FindsEitherDropFileOrTheFileItself) {
  platform::FakeHost host;
  host.WriteFile("both/door32.sys", "2");
  host.WriteFile("both/Door.Sys", "COM1:");
  host.WriteFile("only32/DOOR32.SYS", "2");
  host.WriteFile("named/node1.drop", "COM1:");
  struct Case {
    std::string parameter1, path;
    DropFileKind kind;
    bool found;
  } cases[] = {
      {"BOTH", "BOTH\\DOOR.SYS", DropFileKind::kDoorSys, true},
      {host.dir() + "/only32/", host.dir() + "/only32/DOOR32.SYS", DropFileKind::kDoor32Sys, true},
      {"only32\\door32.sys", "only32\\door32.sys", DropFileKind::kDoor32Sys, true},
      {"named/node1.drop", "named/node1.drop", DropFileKind::kDoorSys, true},
      {"../" + host.dir().substr(host.dir().rfind('/') + 1) + "/both", "", DropFileKind::kDoorSys,
       true},
      {"NOWHERE", "NOWHERE\\DOOR.SYS", DropFileKind::kDoorSys, false},
      {"", "DOOR.SYS", DropFileKind::kDoorSys, false},
  };
  for (const Case& c : cases) {
    DropFileLocation found = FindDropFile(host.files(), c.parameter1);
    if (!c.path.empty()) {
      EXPECT_EQ(found.path, c.path) << c.parameter1;
    }
    EXPECT_EQ(found.kind, c.kind) << c.parameter1;
    EXPECT_EQ(found.found, c.found) << c.parameter1;
  }
}

// Damaged drop files: each gives a sane reading or a clear problem, never a silent end.
TEST(DropFileTest, DamagedTextIsReadSanelyOrRefused) {
  platform::FakeHost host;
  struct Case {
    std::string bytes;
    std::string line10;   // expected line 10 when usable
    std::string line18;   // expected line 18 when usable
    std::string problem;  // a part of the expected problem
  } cases[] = {
      {"COM1:\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nJOHN\x1A DOE\r\n11\r\n12\r\n13\r\n14\r\n"
       "15\r\n16\r\n17\r\n3600\r\n",
       "JOHN DOE", "3600", ""},
      {"COM1:\nA\nB\nC\nD\nE\nF\nG\nH\nSOMEONE\n\x1A\x1A\r\n", "SOMEONE", "", ""},
      {"COM1:\r\n\x01\x02junk\xff", "", "", "binary data"},
      {std::string("COM1:\r\nJOHN\0DOE", 15), "", "", "binary data"},
      {"", "", "", "is empty"},
      {"\r\n  \r\n\x1A", "", "", "is empty"},
  };
  for (const Case& c : cases) {
    host.WriteFile("DOOR.SYS", c.bytes);
    DropFileText read = ReadDropFileText(host.files(), "DOOR.SYS");
    if (!c.problem.empty()) {
      EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
      continue;
    }
    EXPECT_EQ(read.problem, "");
    auto lines = DoorSysLines(read.lines);
    EXPECT_EQ(lines[9], c.line10);
    EXPECT_EQ(lines[17], c.line18);
  }
  host.WriteFile("DOOR.SYS", std::string(300 * 1024, 'x'));
  EXPECT_NE(ReadDropFileText(host.files(), "DOOR.SYS").problem.find("no drop file"),
            std::string::npos);
}

// The time is held between 0 and 31 days (31 * 86400 = 2678400 seconds), and a page length outside
// 2 to 255 becomes 24. Each replaced number adds a note, hence two in the rows with both wrong;
// "junk" reads as 0 without one.
TEST(DropFileTest, UnusableNumbersAreReadSanelyAndNoted) {
  struct Case {
    std::string line18, line21;
    int32_t seconds;
    uint8_t page_length;
    size_t notes;
  } cases[] = {
      {"3600", "23", 3600, 23, 0},
      {"99999999999", "0", 31 * 86400, 24, 2},
      {"-60", "1", 0, 24, 2},
      {"2678401", "300", 31 * 86400, 24, 2},
      {"2678400", "255", 31 * 86400, 255, 0},
      {"junk", "2", 0, 2, 0},
  };
  for (const Case& c : cases) {
    DoorSession s;
    s.drop_lines = LocalDropLines();
    s.drop_lines[17] = c.line18;
    s.drop_lines[20] = c.line21;
    FillSessionFromLines(s, Timestamp{100, 1000});
    EXPECT_EQ(s.seconds_left, c.seconds) << c.line18;
    EXPECT_EQ(s.page_length, c.page_length) << c.line21;
    EXPECT_EQ(s.notes.size(), c.notes) << c.line18 << " " << c.line21;
  }
}

// BBSes write numbers padded with blanks ("3600 "); read bare they would end the session at
// once and log it to node 0.
TEST(DropFileTest, BlanksAroundNumbersAreIgnored) {
  DoorSession s;
  s.drop_lines = LocalDropLines();
  s.drop_lines[2] = "7 ";
  s.drop_lines[3] = "7 ";
  s.drop_lines[4] = " 19200\t";
  s.drop_lines[17] = "3600 ";
  s.drop_lines[20] = " 25  ";
  FillSessionFromLines(s, Timestamp{100, 1000});
  EXPECT_EQ(s.node_number, 7);
  EXPECT_EQ(s.seconds_left, 3600);
  EXPECT_EQ(s.page_length, 25);
  EXPECT_TRUE(s.notes.empty());
  EXPECT_EQ(s.Number(5), 19200);
  EXPECT_EQ(s.Value(3), "7");
  s.drop_lines[3] = "7 x";
  EXPECT_EQ(s.Number(4), 0) << "a number with text after it is no number";
}

TEST(Door32SysTest, LinesBecomeTheSession) {
  DoorSession s;
  Door32Reading r = Door32SysLines(
      {"2", "7", "115200", "Demo BBS", "12", "JOHN Q PUBLIC", "johnny", "50", "45", "1", "3"});
  ASSERT_EQ(r.problem, "");
  EXPECT_EQ(r.com1_line, "telnet:fd:7");
  s.drop_lines = r.lines;
  FillSessionFromLines(s, Timestamp{100, 1000});
  EXPECT_EQ(s.Line(1), "COM1:");
  EXPECT_EQ(s.Line(5), "115200");
  EXPECT_EQ(s.user_name, "John Q");
  EXPECT_EQ(s.node_number, 3);
  EXPECT_EQ(s.seconds_left, 45 * 60);
  EXPECT_EQ(s.Line(15), "50");
  EXPECT_TRUE(s.ansi_caller);
  EXPECT_FALSE(s.rip_caller);
  EXPECT_EQ(s.notes.size(), 0u);

  struct Emulation {
    std::string line10;
    bool ansi, rip;
  } emulations[] = {{"0", false, false}, {"1", true, false}, {"2", true, false},
                    {"3", true, true},   {"4", true, false}, {"9", false, false}};
  for (const Emulation& e : emulations) {
    Door32Reading er =
        Door32SysLines({"0", "0", "0", "B", "1", "", "ALIAS", "1", "1", e.line10, "1"});
    ASSERT_EQ(er.problem, "");
    EXPECT_EQ(er.com1_line, "");
    s.drop_lines = er.lines;
    FillSessionFromLines(s, Timestamp{100, 1000});
    EXPECT_EQ(s.Line(1), "COM0:");
    EXPECT_EQ(s.Line(5), "38400");  // no speed given
    EXPECT_EQ(s.user_name, "Alias");
    EXPECT_EQ(s.ansi_caller, e.ansi) << e.line10;
    EXPECT_EQ(s.rip_caller, e.rip) << e.line10;
  }
  EXPECT_EQ(Door32SysLines({"1", "4", "9600", "", "", "X", "", "", "", "", "1"}).com1_line, "fd:4");
}

TEST(Door32SysTest, UnusableFilesSayWhy) {
  struct Case {
    std::vector<std::string> lines;
    std::string problem;
  } cases[] = {
      {{"COM1:", "2"}, "line 1"},
      {{"3", "1"}, "line 1"},
      {{"2", "socket"}, "line 2"},
      {{"2", "5", "0"}, "has 3 lines"},
  };
  for (const Case& c : cases) {
    std::string problem = Door32SysLines(c.lines).problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

TEST(TimestampTest, CarryBorrowAndDifference) {
  Timestamp t{10, 86000};
  // 86000 + 500 = 86500 passes the 86400 seconds of a day, leaving 100 on day 11; negative sums
  // borrow days the same way.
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
