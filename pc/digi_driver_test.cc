/*
 * Drives the emulated driver through its registers, as a program calling interrupt 14h would, and
 * checks both the answers and what reaches a scripted line. The fixture makes the calls and holds
 * the clock, the lines and the driver. One parameterized test covers the line formats; the others
 * follow the port query, modem signals, data in both directions and flow control. Expected values
 * are mostly written as numbers, not taken from the driver's constants.
 */
#include "pc/digi_driver.h"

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

// Lines are keyed by COM number and ports count from 0, so port 0, the default of Call, is
// lines_[1].
class DigiDriverTest : public ::testing::Test {
 protected:
  // The map creates a line when it is first asked for. Its elements do not move when others are
  // added, so the pointer handed to the driver stays valid.
  DigiDriverTest() : driver_(clock_, [this](int com) -> platform::Line* { return &lines_[com]; }) {}

  Registers Call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    driver_.Call(regs);
    return regs;
  }

  // The driver keeps references to the clock and, through the lambda, to the lines. Declared
  // before it, they are built first and destroyed last.
  platform::VirtualClock clock_;
  std::map<int, platform::ScriptedLine> lines_;
  DigiDriver driver_;
};

TEST_F(DigiDriverTest, PortQueryAndBufferSizes) {
  Registers regs = Call(0x06, 0x01, 0, 0x00FF, 3);
  EXPECT_EQ(regs.ah(), 0);
  EXPECT_NE(regs.cx, 0x00FF) << "a known port changes CX";
  // Port 8 is the first one beyond the driver's range of 0 to 7.
  EXPECT_EQ(Call(0x06, 0x01, 0, 0x00FF, 8).cx, 0x00FF) << "an unknown one does not";
  EXPECT_EQ(Call(0x06, 0x01, 0, 0x00FF, 8).ah(), 0xFF);

  regs = Call(0x1B, 0x00);
  EXPECT_NE(regs.dh(), 0xFF);
  EXPECT_EQ(regs.bx, DigiDriver::kBufferSize) << "output";
  EXPECT_EQ(Call(0x1B, 0x01).bx, DigiDriver::kBufferSize) << "input";
  EXPECT_EQ(Call(0x1B, 0x00, 0, 0, 9).dh(), 0xFF);

  EXPECT_EQ(Call(0x20, 1).ah(), 0);
  EXPECT_EQ(driver_.mode(0), 1);
  EXPECT_EQ(Call(0x20, 2).ah(), 0xFF);
}

// The four register values come first, then the settings expected on the line. In a refused case
// the settings are fillers that are not compared.
struct FormatCase {
  uint8_t bh, bl, ch, cl;
  bool ok;
  uint32_t baud;
  int data_bits;
  char parity;
  int stop_bits;
};

std::string FormatName(const FormatCase& c) {
  return "BX" + Hex(c.bh) + Hex(c.bl) + "_CX" + Hex(c.ch) + Hex(c.cl);
}

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << FormatName(c);
  if (c.ok) {
    *os << ": " << c.baud << " " << c.data_bits << c.parity << c.stop_bits;
  } else {
    *os << ": refused";
  }
}

class DigiFormatTest : public DigiDriverTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DigiFormatTest, SetsAndReadsBackTheFormat) {
  const FormatCase& c = GetParam();
  // Example: the case 2, 0, 2, 8 calls with BX = 0200h and CX = 0208h, which stands for 19200
  // baud, 7 data bits, even parity and 1 stop bit.
  Registers regs = Call(0x04, 0x00, c.bh << 8 | c.bl, c.ch << 8 | c.cl);
  EXPECT_EQ(regs.ah() == 0xFF, !c.ok);
  if (!c.ok) return;
  const platform::LineSettings& s = lines_[1].settings_;
  EXPECT_EQ(s.baud, c.baud);
  EXPECT_EQ(s.data_bits, c.data_bits);
  EXPECT_EQ(s.parity, c.parity);
  EXPECT_EQ(s.stop_bits, c.stop_bits);
  // This call passes zeros in BX and CX, so the values checked below must come from the driver and
  // not from the earlier arguments.
  regs = Call(0x0C);
  EXPECT_EQ(regs.ah(), 0);
  EXPECT_EQ(regs.bh(), c.bh);
  EXPECT_EQ(regs.bl(), c.bl);
  EXPECT_EQ(regs.ch(), c.ch);
  EXPECT_EQ(regs.cl(), c.cl);
}

// Each refused case puts one register just past its range: CL 13, BH 5, BL 2 and CH 4. The others
// stay valid, so each range check is tested alone.
INSTANTIATE_TEST_SUITE_P(Codes, DigiFormatTest,
                         ::testing::Values(FormatCase{0, 0, 3, 5, true, 2400, 8, 'N', 1},
                                           FormatCase{2, 0, 2, 8, true, 19200, 7, 'E', 1},
                                           FormatCase{1, 1, 3, 12, true, 115200, 8, 'O', 2},
                                           FormatCase{0, 0, 3, 10, true, 57600, 8, 'N', 1},
                                           FormatCase{0, 0, 3, 13, false, 0, 0, 'N', 0},
                                           FormatCase{5, 0, 3, 7, false, 0, 0, 'N', 0},
                                           FormatCase{0, 2, 3, 7, false, 0, 0, 'N', 0},
                                           FormatCase{0, 0, 4, 7, false, 0, 0, 'N', 0}),
                         [](const auto& info) { return FormatName(info.param); });

TEST_F(DigiDriverTest, ModemControlAndStatus) {
  Registers regs = Call(0x05, 0x00);
  EXPECT_EQ(regs.bl(), 0x03) << "DTR and RTS up as the BBS left them";
  // BL = 02h holds the RTS bit without the DTR bit, so this write lowers DTR and keeps RTS up.
  Call(0x05, 0x01, 0x02);
  EXPECT_FALSE(lines_[1].dtr_);
  EXPECT_TRUE(lines_[1].rts_);
  EXPECT_EQ(Call(0x05, 0x00).bl(), 0x02);

  // Uses up the change bits of the first status answer, so that the next one shows the carrier
  // change alone.
  Call(0x03);
  lines_[1].modem_status_ = platform::modem::kCts | platform::modem::kDsr;  // carrier lost
  regs = Call(0x03);
  EXPECT_EQ(regs.al(), platform::modem::kCts | platform::modem::kDsr | 0x08);
  EXPECT_EQ(Call(0x03).al(), platform::modem::kCts | platform::modem::kDsr)
      << "change bits reported once";
  EXPECT_EQ(Call(0x07, 0x00).ah(), 0);
  EXPECT_EQ(lines_[1].breaks_, 1);
}

TEST_F(DigiDriverTest, ASendLeavesTheModemChangeBitsForTheStatusCall) {
  Call(0x03);
  lines_[1].modem_status_ = platform::modem::kCts | platform::modem::kDsr;  // carrier lost
  EXPECT_EQ(Call(0x01, 'x').ah() & 0x80, 0);
  // The send answers in AH alone and must not use up the change bit.
  EXPECT_EQ(Call(0x03).al() & 0x08, 0x08) << "the carrier change, though a send came between";
}

TEST_F(DigiDriverTest, SendAndReceive) {
  Registers regs = Call(0x02);
  EXPECT_NE(regs.ah() & 0x80, 0) << "nothing there: no waiting";
  lines_[1].read_limit_ = 1;
  lines_[1].Deliver("a");
  // The status call already takes the first byte into the driver's buffer. The framing error set
  // afterwards therefore belongs to the second byte, and the first comes out with no errors.
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0x01);
  lines_[1].errors_ = platform::line_error::kFraming;  // for the next byte the line gives
  lines_[1].Deliver("b");
  regs = Call(0x02);
  EXPECT_EQ(regs.ah(), 0);
  EXPECT_EQ(regs.al(), 'a');
  regs = Call(0x02);
  EXPECT_EQ(regs.ah(), platform::line_error::kFraming);
  EXPECT_EQ(regs.al(), 'b');

  regs = Call(0x01, 'z');
  EXPECT_EQ(regs.ah() & 0x80, 0);
  EXPECT_EQ(lines_[1].SentText(), "z");
  // Bits 20h and 40h together mean room to send and nothing left to send.
  EXPECT_EQ(Call(0x03).ah() & 0x60, 0x60);

  // With no room on the line nothing leaves the buffer, so exactly kBufferSize bytes fit and the
  // next send has to wait. Until then no answer may carry the timeout bit.
  lines_[1].write_room_ = 0;
  for (size_t i = 0; i < DigiDriver::kBufferSize; ++i) ASSERT_EQ(Call(0x01, 'f').ah() & 0x80, 0);
  EXPECT_EQ(Call(0x03).ah() & 0x60, 0);
  int64_t start = clock_.MonotonicMs();
  EXPECT_NE(Call(0x01, 'g').ah() & 0x80, 0) << "the buffer stayed full";
  // The driver waits on the same clock, so the time that passed on it shows the full wait.
  EXPECT_GE(clock_.MonotonicMs() - start, DigiDriver::kSendWaitMs);
}

TEST_F(DigiDriverTest, DriverFlowControl) {
  // The high mark of 1800 and the low mark of 200 are the counts used below; 5000 is refused
  // because the buffer holds 4096.
  EXPECT_EQ(Call(0x1C, 0x02, 1800).ah(), 0);
  EXPECT_EQ(Call(0x1C, 0x01, 200).ah(), 0);
  EXPECT_EQ(Call(0x1C, 0x02, 5000).ah(), 0xFF) << "above the buffer";
  EXPECT_EQ(Call(0x1E, 0x00, 0x12).ah(), 0) << "RTS and CTS";
  // Bit 04h is none of the four known flags.
  EXPECT_EQ(Call(0x1E, 0x00, 0x04).ah(), 0xFF);

  lines_[1].Deliver(std::string(1800, 'i'));
  // The status call takes the bytes in, which brings the count to the high mark and drops RTS. DTR
  // stays up because its flag was not set.
  Call(0x03);
  EXPECT_FALSE(lines_[1].rts_) << "1800 waiting";
  EXPECT_TRUE(lines_[1].dtr_);
  // 1800 - 1601 leaves 199 bytes, the first count below the low mark.
  for (int i = 0; i < 1601; ++i) Call(0x02);
  EXPECT_TRUE(lines_[1].rts_) << "below 200 again";

  lines_[1].modem_status_ = platform::modem::kDsr | platform::modem::kDcd;
  // The byte is accepted but stays in the buffer while CTS is down.
  Call(0x01, 'h');
  EXPECT_EQ(lines_[1].SentText(), "") << "CTS is down";
  lines_[1].modem_status_ |= platform::modem::kCts;
  // Polling alone sends the waiting byte once CTS is back; no further interrupt call is needed.
  driver_.Poll();
  EXPECT_EQ(lines_[1].SentText(), "h");

  EXPECT_EQ(Call(0x1E, 0x00, 0x00).ah(), 0) << "flow off";
  EXPECT_EQ(Call(0x99).ah(), 0xFF) << "unknown function";
}

}  // namespace
}  // namespace pc
