/*
 * Checks that bytes from a terminal come out as the right BIOS keys. Bytes go to a real KeyDecoder
 * together with a time that the fixtures keep as a plain number, so timeouts are crossed to the
 * millisecond without sleeping; the keys are then drained and compared. A table of sequences runs
 * twice, delivered in one piece and byte by byte, while separate tests cover the ESC timeout,
 * random input and the injected keyboard. A second fixture uses the options of a caller's line and
 * also covers awaited cursor reports.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using Keys = std::vector<uint8_t>;

Keys Extended(uint8_t scan_code) { return {0, scan_code}; }

class KeyDecoderTest : public ::testing::Test {
 protected:
  // Feeds bytes all at the current time.
  void Feed(std::string_view bytes) {
    for (char c : bytes) decoder_.Feed(static_cast<uint8_t>(c), now_);
  }
  // Moves the time and lets the decoder see it; a test that changes now_ alone leaves the decoder
  // unaware until the next byte.
  void Wait(int64_t ms) {
    now_ += ms;
    decoder_.Tick(now_);
  }
  // Drains the decoder, so a second call returns just the keys that came since the first.
  Keys Taken() {
    Keys keys;
    while (decoder_.Ready()) keys.push_back(decoder_.Take());
    return keys;
  }

  KeyDecoder decoder_;
  int64_t now_ = 1000;
};

struct SequenceCase {
  const char* name;
  // A std::string, because the NulIsCtrlAt case holds a zero byte, which would end a C string.
  std::string bytes;
  Keys keys;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case's parameter with
// it.
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.bytes) << " gives "
      << ::testing::PrintToString(c.keys);
}

class KeyDecoderTableTest : public KeyDecoderTest,
                            public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(KeyDecoderTableTest, DecodesWholeDelivery) {
  Feed(GetParam().bytes);
  EXPECT_EQ(Taken(), GetParam().keys);
  // The bytes share one time, so no timeout has helped: a case must reach the ground state through
  // its own bytes.
  EXPECT_FALSE(decoder_.Pending());
}

TEST_P(KeyDecoderTableTest, DecodesByteByByteDelivery) {
  for (char c : GetParam().bytes) {
    decoder_.Feed(static_cast<uint8_t>(c), now_);
    // The seven bytes of CtrlF5 spread over 6 * 49 = 294 ms yet stay one sequence, since Feed
    // restarts the wait at each byte.
    now_ += KeyDecoder::kEscTimeoutMs - 1;  // slow, but never a timeout between bytes
    decoder_.Tick(now_);
  }
  EXPECT_EQ(Taken(), GetParam().keys);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores. Two cases traced: in CtrlF5, 15 selects F5 and modifier 5 - 1 = 4 is the Ctrl
// bit, giving scan code 98 = kCtrlF1 + 4. In Utf8Accent, C3h leaves 3 and A9h adds six bits, (3 <<
// 6) | 29h = E9h, which is 82h in code page 437. Overlong has more digits than the 16 parameter
// bytes the decoder keeps, so it is dropped at its final byte.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTableTest,
    ::testing::Values(
        // Plain bytes.
        SequenceCase{"Printable", "Ab1 ~", {'A', 'b', '1', ' ', '~'}},
        SequenceCase{"EnterIsCarriageReturn", "\r", {13}},
        SequenceCase{"CtrlJStaysLineFeed", "\n", {10}},
        SequenceCase{"DeleteIsBackspace", "\x7f", {8}}, SequenceCase{"BackspaceStays", "\b", {8}},
        SequenceCase{"ControlBytesPass", "\x03\x09\x1a", {3, 9, 26}},
        SequenceCase{"NulIsCtrlAt", std::string(1, '\0'), Extended(scan::kCtrlAt)},
        // Function keys, xterm and Linux console forms.
        SequenceCase{"XtermF1", "\x1bOP", Extended(scan::kF1)},
        SequenceCase{"XtermF4", "\x1bOS", Extended(scan::kF4)},
        SequenceCase{"VtF1", "\x1b[11~", Extended(scan::kF1)},
        SequenceCase{"F5", "\x1b[15~", Extended(scan::kF5)},
        SequenceCase{"F6", "\x1b[17~", Extended(scan::kF6)},
        SequenceCase{"F9", "\x1b[20~", Extended(scan::kF9)},
        SequenceCase{"F10", "\x1b[21~", Extended(scan::kF10)},
        SequenceCase{"F11", "\x1b[23~", Extended(scan::kF11)},
        SequenceCase{"F12", "\x1b[24~", Extended(scan::kF12)},
        SequenceCase{"LinuxF1", "\x1b[[A", Extended(scan::kF1)},
        SequenceCase{"LinuxF5", "\x1b[[E", Extended(scan::kF5)},
        // Cursor and editing keys.
        SequenceCase{"Up", "\x1b[A", Extended(scan::kUp)},
        SequenceCase{"Down", "\x1b[B", Extended(scan::kDown)},
        SequenceCase{"Right", "\x1b[C", Extended(scan::kRight)},
        SequenceCase{"Left", "\x1b[D", Extended(scan::kLeft)},
        SequenceCase{"ApplicationUp", "\x1bOA", Extended(scan::kUp)},
        SequenceCase{"HomeLetter", "\x1b[H", Extended(scan::kHome)},
        SequenceCase{"EndLetter", "\x1bOF", Extended(scan::kEnd)},
        SequenceCase{"HomeTilde", "\x1b[1~", Extended(scan::kHome)},
        SequenceCase{"InsertTilde", "\x1b[2~", Extended(scan::kInsert)},
        SequenceCase{"DeleteTilde", "\x1b[3~", Extended(scan::kDelete)},
        SequenceCase{"EndTilde", "\x1b[4~", Extended(scan::kEnd)},
        SequenceCase{"PageUp", "\x1b[5~", Extended(scan::kPageUp)},
        SequenceCase{"PageDown", "\x1b[6~", Extended(scan::kPageDown)},
        SequenceCase{"ShiftTab", "\x1b[Z", Extended(scan::kShiftTab)},
        // xterm modifiers: 2 Shift, 3 Alt, 5 Ctrl.
        SequenceCase{"ShiftF1", "\x1b[1;2P", Extended(scan::kShiftF1)},
        SequenceCase{"CtrlF5", "\x1b[15;5~", Extended(scan::kCtrlF1 + 4)},
        SequenceCase{"AltF10", "\x1b[21;3~", Extended(scan::kAltF1 + 9)},
        SequenceCase{"CtrlLeft", "\x1b[1;5D", Extended(scan::kCtrlLeft)},
        SequenceCase{"CtrlPageUp", "\x1b[5;5~", Extended(scan::kCtrlPageUp)},
        SequenceCase{"ShiftUpIsUp", "\x1b[1;2A", Extended(scan::kUp)},
        // Alt held (Meta sends ESC first).
        SequenceCase{"AltX", "\x1bx", Extended(45)},
        SequenceCase{"AltCapitalA",
                     "\x1b"
                     "A",
                     Extended(30)},
        SequenceCase{"Alt1",
                     "\x1b"
                     "1",
                     Extended(scan::kAlt1)},
        SequenceCase{"Alt0",
                     "\x1b"
                     "0",
                     Extended(scan::kAlt1 + 9)},
        SequenceCase{"EscThenPunctuationIsTwoKeys", "\x1b,", {27, ','}},
        SequenceCase{"EscThenEnterIsTwoKeys", "\x1b\r", {27, 13}},
        // Unknown or broken sequences vanish whole; what follows is read afresh.
        SequenceCase{"UnknownTilde", "\x1b[99~x", {'x'}},
        SequenceCase{"UnknownFinal", "\x1b[5;5Jx", {'x'}},
        SequenceCase{"PrivateReply", "\x1b[?1;2cx", {'x'}},
        SequenceCase{"CursorReport", "\x1b[24;80Rx", {'x'}},
        SequenceCase{"UnknownSs3", "\x1bOjx", {'x'}},
        SequenceCase{"UnknownLinux", "\x1b[[Zx", {'x'}},
        SequenceCase{"Overlong", "\x1b[1111111111111111111111111111~x", {'x'}},
        SequenceCase{"BrokenByControl", "\x1b[1\r", {13}},
        SequenceCase{"BrokenByNewSequence", "\x1b[1\x1b[A", Extended(scan::kUp)},
        // UTF-8 from the terminal becomes code page 437.
        SequenceCase{"Utf8Accent", "\xc3\xa9", {0x82}},
        SequenceCase{"Utf8Pound", "\xc2\xa3", {0x9C}},
        SequenceCase{"Utf8BoxDrawing", "\xe2\x94\x8c", {0xDA}},
        SequenceCase{"Utf8WithoutGlyphDropped", "\xe2\x82\xacx", {'x'}},
        SequenceCase{"StrayContinuationDropped", "\x80y", {'y'}},
        SequenceCase{"TruncatedUtf8Dropped", "\xc3z", {'z'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyDecoderTest, LoneEscapeWaitsForTheTimeout) {
  Feed("\x1b");
  EXPECT_FALSE(decoder_.Ready());
  EXPECT_TRUE(decoder_.Pending());
  EXPECT_EQ(decoder_.Deadline(), now_ + KeyDecoder::kEscTimeoutMs);
  Wait(KeyDecoder::kEscTimeoutMs - 1);
  EXPECT_FALSE(decoder_.Ready());
  // Tick compares with >=, so 49 ms leave the ESC pending and the 50th settles it.
  Wait(1);
  EXPECT_EQ(Taken(), Keys{27});
  EXPECT_FALSE(decoder_.Pending());
}

TEST_F(KeyDecoderTest, EscapeThenLateLetterIsTwoKeys) {
  Feed("\x1b");
  now_ += 200;  // no Tick came between: the next byte settles the old ESC first
  // Feed ticks before it decodes: 200 ms have passed, so 27 goes out first and x is a plain letter
  // instead of Alt-X (0, 45).
  Feed("x");
  EXPECT_EQ(Taken(), (Keys{27, 'x'}));
}

TEST_F(KeyDecoderTest, EscapeThenLateBracketIsNotASequence) {
  Feed("\x1b");
  Wait(100);
  Feed("[A");
  // The bracket arrives in the ground state, so these are ordinary characters and not a cursor
  // key.
  EXPECT_EQ(Taken(), (Keys{27, '[', 'A'}));
}

TEST_F(KeyDecoderTest, TwoEscapesAreTwoKeys) {
  Feed("\x1b\x1b");
  // The second ESC releases the first but stays pending itself, as it could still begin a
  // sequence.
  EXPECT_EQ(Taken(), Keys{27});
  Wait(KeyDecoder::kEscTimeoutMs);
  EXPECT_EQ(Taken(), Keys{27});
}

TEST_F(KeyDecoderTest, StalePartialSequenceIsDroppedNotLeaked) {
  Feed("\x1b[1");
  Wait(KeyDecoder::kEscTimeoutMs);
  // Only a lone ESC becomes a key on timeout; past the bracket the partial sequence is discarded
  // without one, so the late 5~ below reads as text.
  EXPECT_FALSE(decoder_.Pending());
  Feed("5~");
  EXPECT_EQ(Taken(), (Keys{'5', '~'}));
}

TEST_F(KeyDecoderTest, SequenceSplitAcrossFeedsWithinTheTimeout) {
  Feed("\x1b[1");
  Wait(30);
  Feed("5");
  Wait(30);  // each byte renews the wait
  // This byte comes 60 ms after the ESC but 30 ms after the 5, and only the latter gap counts.
  Feed("~");
  EXPECT_EQ(Taken(), Extended(scan::kF5));
}

TEST_F(KeyDecoderTest, KeysInterleavedWithSequencesKeepTheirOrder) {
  Feed("a\x1b[Ab\x1bOQc");
  Keys expected = {'a', 0, scan::kUp, 'b', 0, scan::kF2, 'c'};
  EXPECT_EQ(Taken(), expected);
}

// Whatever the terminal sends, the keys come out whole: every 0 is followed by a scan code, and
// nothing is left pending once the timeout has passed.
TEST_F(KeyDecoderTest, ArbitraryBytesGiveWholeKeys) {
  // The fixed seed repeats the same bytes on each run, so a failing round can be reproduced.
  std::mt19937 random(1996);
  // Bytes that open, continue or end sequences. About three in four are drawn from here, since
  // uniformly random bytes would seldom get beyond the ground state.
  const std::string alphabet = "\x1b[O;~0123456789ABCDPQRSZHF[a\r\x7f\xc3\xa9\xe2\x94\x80";
  for (int round = 0; round < 2000; ++round) {
    int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      uint8_t byte = random() % 4 == 0 ? static_cast<uint8_t>(random())
                                       : static_cast<uint8_t>(alphabet[random() % alphabet.size()]);
      decoder_.Feed(byte, now_);
      // A step of 60 ms exceeds the timeout and 1 ms does not, so sequences are both cut off and
      // completed.
      now_ += random() % 3 == 0 ? 60 : 1;
    }
    Wait(KeyDecoder::kEscTimeoutMs);
    ASSERT_FALSE(decoder_.Pending());
    Keys keys = Taken();
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != 0) continue;
      ASSERT_LT(i + 1, keys.size()) << "round " << round;
      // The increment also steps over the scan code, so it is not examined as a key of its own.
      // The length check above must come first, or this could read past the end.
      ASSERT_NE(keys[++i], 0) << "round " << round;
    }
  }
}

TEST(InjectedKeyboardTest, QueuesTypedAndExtendedKeysInOrder) {
  InjectedKeyboard keyboard;
  EXPECT_FALSE(keyboard.KeyPressed());
  keyboard.Type("Y\r");
  keyboard.PressExtended(scan::kF10);
  Keys keys;
  while (keyboard.KeyPressed()) keys.push_back(keyboard.ReadKey());
  EXPECT_EQ(keys, (Keys{'Y', 13, 0, scan::kF10}));
  // An empty queue gives the same 0 that begins an extended key, so only KeyPressed tells the two
  // apart.
  EXPECT_EQ(keyboard.ReadKey(), 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A caller's line: no Alt keys, bytes 80h-FFh already code page 437, a longer escape wait.
class CallerLineDecoderTest : public ::testing::Test {
 protected:
  // The values follow the order of the fields in Options: utf8, alt_keys, esc_timeout_ms.
  CallerLineDecoderTest() : decoder_(KeyDecoder::Options{false, false, 100}) {}
  Keys Decode(std::string_view bytes) {
    for (char c : bytes) decoder_.Feed(static_cast<uint8_t>(c), now_);
    // Advances by the full timeout, so a trailing ESC is delivered and the next call starts with
    // nothing pending.
    decoder_.Tick(now_ += 100);
    Keys keys;
    while (decoder_.Ready()) keys.push_back(decoder_.Take());
    return keys;
  }
  KeyDecoder decoder_;
  int64_t now_ = 1000;
};

TEST_F(CallerLineDecoderTest, EscapeAndLetterAreTwoKeysAndHighBytesStay) {
  // With alt_keys off, x cannot continue the ESC: 27 is emitted and x is read afresh, without
  // waiting for the timeout.
  EXPECT_EQ(Decode("\x1bx"), (Keys{27, 'x'}));
  EXPECT_EQ(Decode("\xc3\xa9\xff"), (Keys{0xC3, 0xA9, 0xFF}));
  EXPECT_EQ(Decode("\x1b[A\x7f"), (Keys{0, scan::kUp, 8}));
  decoder_.set_utf8(true);
  EXPECT_EQ(Decode("\xc3\xa9"), Keys{0x82});
}

TEST_F(CallerLineDecoderTest, AwaitedCursorReportIsTakenOnceNotAsAKey) {
  // The letter R is F3 and modifier 2 is Shift, giving 86 = kShiftF1 + 2.
  EXPECT_EQ(Decode("\x1b[1;2R"), Extended(scan::kShiftF1 + 2)) << "Shift-F3 when not awaited";
  decoder_.ExpectPositionReport();
  // The report leaves the key stream without disturbing the typed characters around it.
  EXPECT_EQ(Decode("a\x1b[24;80Rb"), (Keys{'a', 'b'}));
  auto report = decoder_.TakePositionReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->row, 24);
  EXPECT_EQ(report->column, 80);
  EXPECT_FALSE(decoder_.TakePositionReport().has_value());
  // Taking one report ends the expectation, so the same bytes are a key again.
  EXPECT_EQ(Decode("\x1b[1;2R"), Extended(scan::kShiftF1 + 2));
}

}  // namespace
}  // namespace platform
