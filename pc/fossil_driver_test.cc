/*
 * Makes register-level calls to the driver and checks both the registers that come back and what
 * reached a scripted line. DX counts ports from 0 and lines_ counts COM numbers from 1, so a call
 * with DX 0 shows up in lines_[1]. Tests change a line's fields directly, then make a call or run
 * driver_.Poll() so that the driver takes notice. Time comes from a virtual clock, which the
 * waiting calls move on through Idle.
 */
#include "pc/fossil_driver.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/fake_scripted_line.h"
#include "platform/test_case_name.h"

namespace pc {
namespace {

using platform::test_case::Hex;

class FossilDriverTest : public ::testing::Test {
 protected:
  FossilDriverTest()
      : driver_(clock_, [this](int com) -> platform::Line* {
          // Counts requests per COM number, so a test can prove that a line was never asked for.
          ++opened_[com];
          return &lines_[com];
        }) {}

  Registers Call(uint8_t ah, uint8_t al = 0, uint16_t dx = 0, uint16_t bx = 0) {
    Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    regs.bx = bx;
    regs.dx = dx;
    driver_.Call(regs);
    return regs;
  }

  // driver_ keeps a reference to clock_ and its line source reaches into lines_ and opened_, so it
  // is declared last: built after them, destroyed before them.
  platform::VirtualClock clock_;
  std::map<int, platform::ScriptedLine> lines_;
  std::map<int, int> opened_;
  FossilDriver driver_;
};

TEST_F(FossilDriverTest, InitialiseAnswersWithTheSignature) {
  Registers regs = Call(0x04);
  EXPECT_EQ(regs.ax, 0x1954);
  EXPECT_EQ(regs.bh(), 5) << "revision";
  EXPECT_EQ(regs.bl(), 0x1B) << "highest function";
  EXPECT_TRUE(driver_.initialised(0));
  EXPECT_TRUE(lines_[1].dtr_);
  EXPECT_TRUE(lines_[1].rts_);
  Call(0x05);
  EXPECT_FALSE(driver_.initialised(0));
  EXPECT_TRUE(lines_[1].dtr_) << "deinitialising leaves DTR up for the BBS";
}

TEST_F(FossilDriverTest, PortsBeyondCom4AreNotAnswered) {
  Registers regs = Call(0x04, 0x00, 4);
  EXPECT_EQ(regs.ax, 0x0400);
  regs = Call(0x00, 0xA3, 4);
  EXPECT_EQ(regs.ax, 0x00A3) << "AX unchanged: no driver for the port";
  // Port 4 would be COM5.
  EXPECT_EQ(opened_.count(5), 0u);
}

struct ParameterCase {
  uint8_t al;
  uint32_t baud;
  int data_bits;
  char parity;
  int stop_bits;
};

void PrintTo(const ParameterCase& c, std::ostream* os) {
  *os << "AL " << Hex(c.al) << ": " << c.baud << " " << c.data_bits << c.parity << c.stop_bits;
}

class FossilParameterTest : public FossilDriverTest,
                            public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(FossilParameterTest, SetsSpeedAndFormat) {
  const ParameterCase& c = GetParam();
  Registers regs = Call(0x00, c.al, 1);
  // The call goes in with AH = 0, so AX equal to c.al would mean untouched registers.
  EXPECT_NE(regs.ax, c.al) << "answered with the status";
  const platform::LineSettings& s = lines_[2].settings_;
  EXPECT_EQ(s.baud, c.baud);
  EXPECT_EQ(s.data_bits, c.data_bits);
  EXPECT_EQ(s.parity, c.parity);
  EXPECT_EQ(s.stop_bits, c.stop_bits);
}

// A3h is 101 00 0 11 in binary: speed code 5 (2400), no parity, one stop bit, 8 data bits. F0h and
// 92h carry parity code 2, which also means none.
INSTANTIATE_TEST_SUITE_P(
    Codes, FossilParameterTest,
    ::testing::Values(ParameterCase{0xA3, 2400, 8, 'N', 1}, ParameterCase{0x03, 19200, 8, 'N', 1},
                      ParameterCase{0x3A, 38400, 7, 'E', 1}, ParameterCase{0x4F, 300, 8, 'O', 2},
                      ParameterCase{0xF0, 9600, 5, 'N', 1}, ParameterCase{0x92, 1200, 7, 'N', 1}),
    [](const auto& info) { return "AL" + Hex(info.param.al); });

TEST_F(FossilDriverTest, StatusSendAndReceive) {
  Call(0x04);
  lines_[1].modem_status_ = platform::modem::kCts | platform::modem::kDsr | platform::modem::kDcd;
  Registers regs = Call(0x03);
  EXPECT_EQ(regs.ah(), 0x60) << "room to send, nothing waiting to go";
  EXPECT_EQ(regs.al(), 0xB8) << "DCD, DSR, CTS and the bit that is always set";

  lines_[1].Deliver("hi");
  regs = Call(0x03);
  EXPECT_EQ(regs.ah() & 0x01, 0x01);
  // Peeking leaves the byte in the buffer, so the receive that follows still gets 'h'.
  EXPECT_EQ(Call(0x0C).ax, 'h') << "peek";
  regs = Call(0x02);
  EXPECT_EQ(regs.ah(), 0);
  EXPECT_EQ(regs.al(), 'h');
  EXPECT_EQ(Call(0x02).al(), 'i');
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0);

  lines_[1].errors_ = platform::line_error::kParity;
  lines_[1].Deliver("p");
  regs = Call(0x02);
  EXPECT_EQ(regs.ah(), platform::line_error::kParity);
  EXPECT_EQ(regs.al(), 'p');

  regs = Call(0x01, 'x');
  EXPECT_NE(regs.ah() & 7, 7);
  EXPECT_EQ(Call(0x0B, 'y').ax, 1);
  EXPECT_EQ(lines_[1].SentText(), "xy");
}

TEST_F(FossilDriverTest, ASendAnswersWithTheModemStatusAsLastRead) {
  Call(0x04);
  lines_[1].modem_status_ = platform::modem::kCts | platform::modem::kDcd;
  Call(0x03);
  EXPECT_EQ(Call(0x01, 'a').al(), 0x98) << "DCD, CTS and the bit that is always set";
  lines_[1].modem_status_ = platform::modem::kCts;  // carrier lost
  driver_.Poll();
  // 98h is 80h + 10h + 08h; once Poll has seen the carrier drop, 80h goes and 18h is left.
  EXPECT_EQ(Call(0x01, 'b').al(), 0x18) << "the safe point read the line again";
}

TEST_F(FossilDriverTest, WaitsGiveUpAfterTheirLimit) {
  Call(0x04);
  int64_t start = clock_.MonotonicMs();
  Registers regs = Call(0x02);
  EXPECT_EQ(regs.ah() & 7, 7) << "timed out";
  // Nothing arrives, so the wait ends only when the clock reaches the deadline.
  EXPECT_GE(clock_.MonotonicMs() - start, FossilDriver::kWaitLimitMs);

  // A line that takes nothing keeps every byte in the driver's buffer: 4096 sends fit, the next is
  // refused.
  lines_[1].write_room_ = 0;
  for (size_t i = 0; i < FossilDriver::kBufferSize; ++i) ASSERT_EQ(Call(0x0B, 'f').ax, 1);
  EXPECT_EQ(Call(0x0B, 'f').ax, 0) << "buffer full";
  // Neither 20h (room to send) nor 40h (nothing left to send).
  EXPECT_EQ(Call(0x03).ah() & 0x60, 0);
  regs = Call(0x01, 'g');
  EXPECT_EQ(regs.ah() & 7, 7) << "could not be queued";
  Call(0x09);  // purge output
  EXPECT_EQ(Call(0x03).ah() & 0x60, 0x60);
}

TEST_F(FossilDriverTest, DeinitialisingSendsWhatWasQueuedFirst) {
  Call(0x04);
  lines_[1].write_room_ = 0;
  Call(0x0B, 'b');
  Call(0x0B, 'y');
  Call(0x0B, 'e');
  lines_[1].write_room_ = SIZE_MAX;  // the line is free again
  // The wait inside deinitialise pumps the buffer, so no Poll is needed here.
  Call(0x05);
  EXPECT_EQ(lines_[1].SentText(), "bye");
}

TEST_F(FossilDriverTest, CtsFlowHoldsOutputAndRtsHoldsTheSender) {
  Call(0x04);
  Call(0x0F, 0x02);
  lines_[1].modem_status_ = platform::modem::kDsr | platform::modem::kDcd;  // CTS down
  Call(0x0B, 'a');
  driver_.Poll();
  EXPECT_EQ(lines_[1].SentText(), "");
  lines_[1].modem_status_ |= platform::modem::kCts;
  driver_.Poll();
  EXPECT_EQ(lines_[1].SentText(), "a");

  // 4096 bytes fill the input buffer, past the three-quarter mark of 3072 where RTS drops.
  lines_[1].Deliver(std::string(FossilDriver::kBufferSize, 'r'));
  driver_.Poll();
  EXPECT_FALSE(lines_[1].rts_) << "buffer above three quarters";
  Call(0x0A);  // purge input
  EXPECT_TRUE(lines_[1].rts_);
}

TEST_F(FossilDriverTest, DtrTimerAndBreak) {
  Call(0x04);
  Call(0x06, 0);
  EXPECT_FALSE(lines_[1].dtr_);
  Call(0x06, 1);
  EXPECT_TRUE(lines_[1].dtr_);
  Registers regs = Call(0x07);
  EXPECT_EQ(regs.al(), 0x1C);
  EXPECT_EQ(regs.ah(), 18);
  EXPECT_EQ(regs.dx, 55);
  Call(0x1A, 1);
  // AL = 0 sends nothing to the line, so the count stays at one.
  Call(0x1A, 0);
  EXPECT_EQ(lines_[1].breaks_, 1);
}

}  // namespace
}  // namespace pc
