/*
 * Drives a CallerTerminal over a scripted TestCallerPort on a fake host, and checks the keys it
 * gives the door and the bytes it puts on the line. Each fixture test calls Make, then Open, and
 * then types or sends; opening comes first because the port delivers no keys while closed and the
 * charset probe runs inside it. Waits are measured on the fake host's clock, so timeouts can be
 * compared exactly. The last test needs no terminal: it checks how configuration lines choose a
 * node's charset.
 */
#include "kit/caller_terminal.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kit/config.h"
#include "kit/door_config.h"
#include "platform/fake_host.h"

namespace kit {
namespace {

class CallerTerminalTest : public ::testing::Test {
 protected:
  void Make(CallerCharset charset, bool ansi = true) {
    auto line = std::make_unique<TestCallerPort>();
    // Taken before the move, since the terminal then owns the port. A second Make in one test
    // destroys the earlier port, so line_ has to be set again here.
    line_ = line.get();
    terminal_ = std::make_unique<CallerTerminal>(std::move(line), host_.platform(), charset, ansi);
  }
  void Open(std::string_view typed_before = {}) {
    // Queued before opening, so that an answer to the probe is already waiting when OpenDoorPort
    // looks for it.
    line_->Type(typed_before);
    terminal_->OpenDoorPort();
  }
  // Every key the terminal gives for what the caller typed.
  std::string Keys(std::string_view typed) {
    line_->Type(typed);
    std::string keys;
    // CallerCharReady waits out a pending ESC before it says no, so a trailing lone ESC is still
    // collected.
    while (terminal_->CallerCharReady())
      keys.push_back(static_cast<char>(terminal_->ReadCallerChar()));
    return keys;
  }

  // Declared before terminal_, which keeps a reference to the host's platform and so must be
  // destroyed first.
  platform::FakeHost host_;
  TestCallerPort* line_ = nullptr;
  std::unique_ptr<CallerTerminal> terminal_;
};

struct KeyCase {
  const char* name;
  CallerCharset charset;
  std::string typed;
  std::string keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
void PrintTo(const KeyCase& c, std::ostream* os) {
  // Indexed by the enum's value: the order must follow CallerCharset.
  static constexpr const char* kCharsets[] = {"CP437", "UTF-8", "AUTO"};
  *os << c.name << " (" << kCharsets[static_cast<int>(c.charset)]
      << "): " << ::testing::PrintToString(c.typed) << " gives "
      << ::testing::PrintToString(c.keys);
}

class CallerKeysTest : public CallerTerminalTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CallerKeysTest, TypedBytesBecomeKeys) {
  Make(GetParam().charset);
  Open();
  EXPECT_EQ(Keys(GetParam().typed), GetParam().keys);
}

constexpr CallerCharset kCp437 = CallerCharset::kCp437;
constexpr CallerCharset kUtf8 = CallerCharset::kUtf8;

// The literals with ESC before "a" are split because a hex escape takes every hex digit that
// follows: "\x1ba" would be one character. In "\x1b[1;5P2" the sequence ends at P, so the 2 is a
// typed key. The case names become test names and must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallerKeysTest,
    ::testing::Values(
        KeyCase{"DelIsBackspace", kCp437, "ab\x7f", "ab\b"},
        KeyCase{"BackspaceStays", kCp437, "ab\b", "ab\b"},
        KeyCase{"ArrowsAreNeverTyped", kCp437, "x\x1b[D\x1b[Ay\x1b[C\x1b[B", "xy"},
        KeyCase{"FunctionKeysAreNeverTyped", kCp437, "1\x1bOP\x1b[11~\x1b[[A\x1b[1;5P2", "12"},
        KeyCase{"EditingKeysAreNeverTyped", kCp437, "\x1b[3~\x1b[H\x1b[F\x1b[2~z", "z"},
        KeyCase{"EscapeAndALetterAreTwoKeys", kCp437,
                "\x1b"
                "a",
                "\x1b"
                "a"},
        KeyCase{"LoneEscapeCountsAfterTheWait", kCp437, "\x1b", "\x1b"},
        KeyCase{"TwoEscapes", kCp437, "\x1b\x1b", "\x1b\x1b"},
        KeyCase{"Cp437BytesStay", kCp437, "\x82\xe1", "\x82\xe1"},
        KeyCase{"Utf8BecomesCp437", kUtf8, "\xc3\xa9\xc3\x9f", "\x82\xe1"},
        KeyCase{"Utf8WithoutACp437GlyphIsDropped", kUtf8, "a\xe2\x82\xacz", "az"},
        KeyCase{"Utf8CallerStillHasDelAndArrows", kUtf8, "q\x7f\x1b[D", "q\b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller who types far ahead of the door leaves his keys on the line (whose buffers are
// bounded) instead of in the terminal; every key still comes, in order.
TEST_F(CallerTerminalTest, AFloodWaitsOnTheLineNotInTheTerminal) {
  Make(kCp437);
  Open();
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += static_cast<char>('0' + i % 10);
  line_->Type(flood);
  ASSERT_TRUE(terminal_->CallerCharReady());
  // The first look decodes at most 256 keys, so at least 99744 of the 100000 stay on the line.
  EXPECT_GE(line_->waiting(), flood.size() - CallerTerminal::kMaxWaitingKeys);
  std::string keys;
  while (terminal_->CallerCharReady()) {
    keys.push_back(static_cast<char>(terminal_->ReadCallerChar()));
    // Keys read, keys on the line and at most 256 inside the terminal must add up to the whole
    // flood at every step.
    EXPECT_GE(line_->waiting() + keys.size() + CallerTerminal::kMaxWaitingKeys, flood.size());
  }
  EXPECT_EQ(keys, flood);
}

TEST_F(CallerTerminalTest, LoneEscapeWaitsOnlyTheEscapeWait) {
  Make(kCp437);
  Open();
  int64_t before = host_.clock().MonotonicMs();
  EXPECT_EQ(Keys("\x1b"), "\x1b");
  // Exact equality also shows that the final look, with no ESC pending, adds no second wait.
  EXPECT_EQ(host_.clock().MonotonicMs() - before, CallerTerminal::kEscapeWaitMs);
}

TEST_F(CallerTerminalTest, SendsCp437AsUtf8ToAUtf8Caller) {
  Make(kUtf8);
  Open();
  // The two box-drawing bytes become three bytes each and 0x82 becomes two, while ESC, CR, LF and
  // BEL pass as control codes, not as glyphs.
  terminal_->Send("\xc9\xcd\x1b[1;33;40m$ 5.00\r\n\x07\x82");
  EXPECT_EQ(line_->sent(), "\xe2\x95\x94\xe2\x95\x90\x1b[1;33;40m$ 5.00\r\n\x07\xc3\xa9");
}

TEST_F(CallerTerminalTest, SendsCp437UnchangedByDefault) {
  Make(kCp437);
  Open();
  terminal_->Send("\xc9\xcd\x82");
  EXPECT_EQ(line_->sent(), "\xc9\xcd\x82");
}

struct ProbeCase {
  const char* name;
  bool ansi;
  std::string answer;  // what the terminal has sent by the time the door opens its line
  bool utf8;
  std::string keys_after;  // keys typed around the answer stay keys
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.name << (c.ansi ? ", ANSI" : "") << ": answer " << ::testing::PrintToString(c.answer)
      << (c.utf8 ? ", UTF-8" : ", CP437") << ", keys after "
      << ::testing::PrintToString(c.keys_after);
}

class CharsetProbeTest : public CallerTerminalTest,
                         public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(CharsetProbeTest, CursorReportChoosesTheCharset) {
  Make(CallerCharset::kAuto, GetParam().ansi);
  Open(GetParam().answer);
  EXPECT_EQ(terminal_->utf8(), GetParam().utf8);
  // Typing nothing more collects what the probe decoded while looking for the report: "ab", the
  // report, then "c" leaves "abc".
  EXPECT_EQ(Keys(""), GetParam().keys_after);
  if (GetParam().ansi) {
    // The erase follows the probe even when no answer came, so the test character does not stay on
    // the screen.
    EXPECT_EQ(line_->sent(), "\r\xc3\xa9\x1b[6n\r\x1b[K");
  } else {
    EXPECT_EQ(line_->sent(), "") << "a caller without ANSI is not asked";
  }
}

// Only the column decides; the rows 24 and 1 are ignored. Without ANSI no report is expected, and
// the unasked sequence is dropped like a function key.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetProbeTest,
    ::testing::Values(ProbeCase{"OneColumnOnIsUtf8", true, "\x1b[24;2R", true, ""},
                      ProbeCase{"TwoColumnsOnIsCp437", true, "\x1b[24;3R", false, ""},
                      ProbeCase{"NoAnswerIsCp437", true, "", false, ""},
                      ProbeCase{"KeysAroundTheAnswerStay", true, "ab\x1b[1;2Rc", true, "abc"},
                      ProbeCase{"NotAskedWithoutAnsi", false, "\x1b[1;2R", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The log is the only place a SysOp learns what AUTO made of a caller.
TEST_F(CallerTerminalTest, ProbeSaysWhatItChoseInTheLog) {
  struct Case {
    bool ansi;
    std::string answer;
    std::string logged;
  } cases[] = {
      {true, "\x1b[24;2R", "the terminal shows UTF-8"},
      {true, "\x1b[24;3R", "the terminal shows code page 437"},
      {true, "", "no answer from the terminal"},
      {false, "", "caller without ANSI"},
  };
  for (const Case& c : cases) {
    Make(CallerCharset::kAuto, c.ansi);
    std::vector<std::string> log;
    // Set before Open, because the probe writes its one note while the line is being opened.
    terminal_->set_log([&log](std::string_view text) { log.emplace_back(text); });
    Open(c.answer);
    ASSERT_EQ(log.size(), 1u) << c.logged;
    EXPECT_NE(log[0].find("CHARSET=AUTO: " + c.logged), std::string::npos) << log[0];
  }
}

TEST_F(CallerTerminalTest, UnansweredProbeGivesUpAfterItsWait) {
  Make(CallerCharset::kAuto);
  int64_t before = host_.clock().MonotonicMs();
  Open();
  EXPECT_EQ(host_.clock().MonotonicMs() - before, CallerTerminal::kProbeWaitMs);
  EXPECT_FALSE(terminal_->utf8());
}

TEST_F(CallerTerminalTest, ReopeningAfterAChildDoorDoesNotAskAgain) {
  Make(CallerCharset::kAuto);
  Open("\x1b[3;2R");
  terminal_->CloseDoorPort();
  // Discards the first probe's bytes, so the check below sees only what the second opening sends.
  line_->TakeSent();
  terminal_->OpenDoorPort();
  EXPECT_EQ(line_->sent(), "");
  EXPECT_TRUE(terminal_->utf8());
}

TEST(ChosenCharsetTest, NodeSettingBeforeTheInstallationsAndCp437ByDefault) {
  DoorConfig config;
  EXPECT_EQ(ChosenCharset(config, 1), CallerCharset::kCp437);
  // Node 1 has no entry of its own and falls back to CHARSET; node 3's CP437 overrides the general
  // UTF-8. Neither the setting's name nor its value depends on case.
  for (std::string_view line : {"CHARSET=utf-8", "charset2=Auto", "CHARSET3=CP437"}) {
    ApplyLineTo(line, config);
  }
  EXPECT_EQ(ChosenCharset(config, 1), CallerCharset::kUtf8);
  EXPECT_EQ(ChosenCharset(config, 2), CallerCharset::kAuto);
  EXPECT_EQ(ChosenCharset(config, 3), CallerCharset::kCp437);
  // An unknown word replaces the earlier utf-8 and gives code page 437; the previous choice is not
  // kept.
  ApplyLineTo("CHARSET=whatever", config);
  EXPECT_EQ(ChosenCharset(config, 1), CallerCharset::kCp437);
}

}  // namespace
}  // namespace kit
