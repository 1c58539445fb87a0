/*
 * Tests the fake line's pacing, receive errors and control lines on a virtual clock, so results
 * follow from arithmetic and not from real time. The fixture owns the clock and the line; the
 * timed tests program a speed, deliver or write bytes, move the clock with Advance or Idle, and
 * check what has got through at exact milliseconds.
 */
#include "platform/fake_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/test_case_name.h"

namespace platform {
namespace {

class TestLineTest : public ::testing::Test {
 protected:
  // Loops until Read returns 0, because a read also stops short in front of a byte with errors.
  // Bytes still on the way stay queued.
  std::string ReadAll() {
    std::string out;
    uint8_t buf[64];
    while (size_t n = line_.Read(buf, sizeof(buf))) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  void Program(uint32_t baud, int data_bits = 8, char parity = 'N', int stop_bits = 1) {
    line_.Configure(LineSettings{baud, data_bits, parity, stop_bits});
  }

  // Declared before line_, so it is built first and destroyed last; the line's destructor still
  // calls it.
  VirtualClock clock_;
  FakeLine line_{clock_};
};

struct PacingCase {
  LineSettings settings;
  int64_t ten_characters_ms;  // the tenth byte has arrived after this, not a millisecond before
};

std::string FormatName(const LineSettings& s) {
  return test_case::LineFormat(s.baud, s.data_bits, s.parity, s.stop_bits);
}

// gtest finds this by argument-dependent lookup and prints a failing parameter with it instead of
// as raw bytes.
void PrintTo(const PacingCase& c, std::ostream* os) {
  *os << FormatName(c.settings) << ": ten characters in " << c.ten_characters_ms << " ms";
}

class TestLinePacingTest : public TestLineTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(TestLinePacingTest, TenCharactersTakeTenCharacterTimes) {
  line_.Configure(GetParam().settings);
  line_.Deliver("0123456789");
  // One millisecond early the tenth byte must still be on the way. At 2400 baud 8N1 it is due at
  // 41.67 ms, so nine bytes can be read at 41 and the last at 42.
  clock_.Advance(GetParam().ten_characters_ms - 1);
  EXPECT_EQ(ReadAll(), "012345678");
  clock_.Advance(1);
  EXPECT_EQ(ReadAll(), "9");
}

INSTANTIATE_TEST_SUITE_P(Formats, TestLinePacingTest,
                         ::testing::Values(PacingCase{{2400, 8, 'N', 1}, 42},   // 41.7 ms
                                           PacingCase{{2400, 7, 'E', 1}, 42},   // also 10 bits
                                           PacingCase{{2400, 8, 'N', 2}, 46},   // 45.8 ms
                                           PacingCase{{1200, 8, 'O', 2}, 100},  // 12 bits
                                           PacingCase{{19200, 8, 'N', 1}, 6}),
                         [](const auto& info) {
                           return FormatName(info.param.settings);
                         });  // 5.2 ms

TEST_F(TestLineTest, IdleWaitsStopWhenTheNextByteIsDue) {
  Program(2400);
  int64_t start = clock_.MonotonicMs();
  line_.Deliver("ab");
  clock_.Idle(1000);
  EXPECT_EQ(clock_.MonotonicMs() - start, 5);  // 4.17 ms, on the next whole millisecond
  EXPECT_EQ(ReadAll(), "a");
  clock_.Idle(1000);
  // Two characters end 8.33 ms after the start, so the second wait stops at 9.
  EXPECT_EQ(clock_.MonotonicMs() - start, 9);
  EXPECT_EQ(ReadAll(), "b");
  clock_.Idle(1000);
  EXPECT_EQ(clock_.MonotonicMs() - start, 1009);  // nothing left to wait for
}

TEST_F(TestLineTest, WritesAreTakenAsTheWireFrees) {
  Program(2400);
  const std::string text = "0123456789";
  int64_t start = clock_.MonotonicMs();
  size_t taken = line_.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The first byte keeps the wire busy for 4.17 ms, past the current millisecond, so the second is
  // refused.
  EXPECT_EQ(taken, 1u);
  while (taken < text.size()) {
    clock_.Idle(1000);
    taken +=
        line_.Write(reinterpret_cast<const uint8_t*>(text.data()) + taken, text.size() - taken);
  }
  EXPECT_EQ(line_.TakeSent(), text);
  // The tenth byte begins 9 character times (37.5 ms) after the first.
  EXPECT_EQ(clock_.MonotonicMs() - start, 37);
  EXPECT_EQ(line_.Sent(), "");
}

TEST_F(TestLineTest, FastRatesSendSeveralBytesPerMillisecond) {
  Program(115200);
  int64_t start = clock_.MonotonicMs();
  std::string text(100, 'x');
  size_t taken = 0;
  while (taken < text.size()) {
    // The first call takes 12 bytes: 11 fill 0.95 ms, so a twelfth can still begin within the
    // millisecond. The hundredth can begin at 8.59 ms and is therefore taken at 8.
    taken +=
        line_.Write(reinterpret_cast<const uint8_t*>(text.data()) + taken, text.size() - taken);
    if (taken < text.size()) clock_.Advance(1);
  }
  EXPECT_EQ(clock_.MonotonicMs() - start, 8);  // 100 x 86.8 us
}

TEST_F(TestLineTest, UnpacedAndUnprogrammedLinesMoveBytesAtOnce) {
  line_.Deliver("before a speed is set");
  EXPECT_EQ(ReadAll(), "before a speed is set");
  Program(300);
  // The 300 baud stays in the settings and is only bypassed, which is why LosesUnreadInput turns
  // true again once pacing is back on.
  line_.SetUnpaced(true);
  line_.Deliver("now");
  EXPECT_EQ(ReadAll(), "now");
  const std::string text(500, 'y');
  EXPECT_EQ(line_.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 500u);
  EXPECT_FALSE(line_.LosesUnreadInput());
  line_.SetUnpaced(false);
  EXPECT_TRUE(line_.LosesUnreadInput());
}

TEST_F(TestLineTest, ReceiveErrorsBelongToTheFirstByteOfTheNextRead) {
  // No speed is programmed, so all five bytes arrive at once and only the errors decide where a
  // read stops.
  line_.Deliver("ab");
  line_.InjectError(line_error::kParity);
  line_.Deliver("cd");
  line_.DeliverBreak();
  // The parity error of c is not reported while a is still at the front of the queue.
  EXPECT_EQ(line_.TakeLineErrors(), 0);
  uint8_t buf[8];
  ASSERT_EQ(line_.Read(buf, sizeof(buf)), 2u);  // stops before the byte with the error
  EXPECT_EQ(line_.TakeLineErrors(), line_error::kParity);
  EXPECT_EQ(line_.TakeLineErrors(), 0);
  ASSERT_EQ(line_.Read(buf, sizeof(buf)), 2u);
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(buf[1], 'd');
  EXPECT_EQ(line_.TakeLineErrors(), line_error::kBreak);
  ASSERT_EQ(line_.Read(buf, sizeof(buf)), 1u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(line_.undelivered(), 0u);
}

TEST_F(TestLineTest, TheFarEndSeesControlLinesAndSetsStatus) {
  // A new line starts with CTS, DSR and DCD on and RI off.
  EXPECT_EQ(line_.ModemStatus(), modem::kCts | modem::kDsr | modem::kDcd);
  line_.SetDcd(false);
  line_.SetCts(false);
  line_.SetRi(true);
  EXPECT_EQ(line_.ModemStatus(), modem::kDsr | modem::kRi);
  line_.SetModemControl(true, false);
  EXPECT_TRUE(line_.dtr());
  EXPECT_FALSE(line_.rts());
  Program(9600, 7, 'E', 1);
  EXPECT_EQ(line_.settings().baud, 9600u);
  EXPECT_EQ(line_.settings().parity, 'E');
  line_.SendBreak();
  EXPECT_EQ(line_.breaks_sent(), 1);
}

}  // namespace
}  // namespace platform
