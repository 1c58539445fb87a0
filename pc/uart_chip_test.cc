/*
 * Drives UartChip through its registers against a scripted line and checks what a driver would
 * see: chip detection, FIFO and trigger behaviour, interrupt order, modem status, loopback, errors
 * and line programming. Most tests pick a type with UseChip, open the line with Arm, then change
 * line_ and call Poll to let the chip notice. Id reads the identification register, which takes
 * off a reported transmitter cause, so the order of the checks matters. Two tests go wider: one
 * compares WriteString with single writes on twin chips, the other checks the interrupt output
 * over random accesses.
 */
#include "pc/uart_chip.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "platform/fake_scripted_line.h"

namespace pc {
namespace {

using namespace uart_reg;

constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kOut2 = 0x08;
constexpr uint8_t kLoop = 0x10;

class UartChipTest : public ::testing::Test {
 protected:
  // The source counts its calls, so a test can tell whether and how often the chip asked for its
  // line.
  std::unique_ptr<UartChip> MakeChip(UartType type) {
    return std::make_unique<UartChip>(type, [this] {
      ++lines_opened_;
      return &line_;
    });
  }
  void UseChip(UartType type) { chip_ = MakeChip(type); }
  // Opens the line and enables interrupts as a driver would: modem control DTR, RTS, OUT2.
  // Reads line and modem status afterwards, so only later changes show.
  void Arm(uint8_t ier) {
    // 0x0B sets DTR, RTS and OUT2. As the first modem control write it opens the line, and the
    // levels found there set change bits, which the status read below clears.
    chip_->Write(kModemControl, 0x0B);
    chip_->Write(kInterruptEnable, ier);
    chip_->Read(kLineStatus);
    chip_->Read(kModemStatus);
  }
  // Drops the FIFO bits on top. Two calls in a row may differ, because the first one ends a
  // transmitter cause it reports.
  uint8_t Id() { return chip_->Read(kInterruptId) & 0x0F; }

  // Declared before chip_ and so destroyed after it, as the chip keeps a plain pointer to this
  // line. It also keeps its state when a test calls UseChip again.
  platform::ScriptedLine line_;
  int lines_opened_ = 0;
  std::unique_ptr<UartChip> chip_;
};

// The classification a driver runs: scratch register, then the identification register after
// writing C1h to the FIFO control register.
int Classify(UartChip& chip) {
  // Returns 1 without a scratch register, 2 without FIFO bits, 3 for 10b on top, 4 for 11b and 0
  // for anything else. An 8250B stops at the first check, since its scratch register reads 0xFF.
  chip.Write(kScratch, 0xF0);
  if (chip.Read(kScratch) != 0xF0) return 1;
  uint8_t kept = chip.Read(kInterruptId);
  chip.Write(kInterruptId, 0xC1);
  uint8_t id = chip.Read(kInterruptId);
  // Unless both FIFO bits were already set, the FIFOs are switched off again, so that a second run
  // starts from the same state.
  if ((kept & 0xC0) != 0xC0) {
    chip.Write(kInterruptId, 0x01);
    chip.Write(kInterruptId, 0x00);
  }
  switch (id >> 6) {
    case 0:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    default:
      return 0;
  }
}

// One chip type with the number Classify should give it and whether its FIFOs really hold 16
// bytes.
struct ChipKind {
  UartType type;
  int classified_as;
  bool fifo_works;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter when a
// test fails.
void PrintTo(const ChipKind& c, std::ostream* os) {
  *os << UartTypeName(c.type) << ", classified as " << c.classified_as
      << (c.fifo_works ? ", FIFO works" : "");
}

class UartTypeTest : public UartChipTest, public ::testing::WithParamInterface<ChipKind> {};

TEST_P(UartTypeTest, ClassifiesAndPassesThePresenceTest) {
  UseChip(GetParam().type);
  // Presence: IER reads 0Fh or less, IIR bits 5..4 clear, MCR below 20h, IER takes 0.
  EXPECT_LE(chip_->Read(kInterruptEnable), 0x0F);
  EXPECT_EQ(chip_->Read(kInterruptId) & 0x30, 0);
  EXPECT_LT(chip_->Read(kModemControl), 0x20);
  chip_->Write(kInterruptEnable, 0);
  EXPECT_EQ(chip_->Read(kInterruptEnable), 0);

  EXPECT_EQ(Classify(*chip_), GetParam().classified_as);
  EXPECT_EQ(Classify(*chip_), GetParam().classified_as) << "classifying twice changes nothing";
  // Holds because the steps above stay away from the divisor, the modem control register and the
  // transmitter, whose writes ask for the line.
  EXPECT_EQ(lines_opened_, 0) << "probing does not open the line";
}

TEST_P(UartTypeTest, FifoHoldsSixteenOnlyWhenItWorks) {
  UseChip(GetParam().type);
  chip_->Write(kInterruptId, 0xC1);
  // Loopback feeds each written byte to the receiver, so 16 writes fill it with no line involved.
  // Without a working FIFO the second write already overruns.
  chip_->Write(kModemControl, 0x0B | kLoop);
  for (int i = 0; i < 16; ++i) chip_->Write(kData, 'a' + i);
  uint8_t status = chip_->Read(kLineStatus);
  if (GetParam().fifo_works) {
    EXPECT_EQ(status & 0x02, 0) << "no overrun";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(chip_->Read(kData), 'a' + i);
  } else {
    EXPECT_EQ(status & 0x02, 0x02) << "overrun";
    EXPECT_EQ(chip_->Read(kData), 'a' + 15) << "the holding register keeps the newest byte";
  }
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x01, 0);
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, UartTypeTest,
    ::testing::Values(ChipKind{UartType::k8250B, 1, false}, ChipKind{UartType::k16450, 2, false},
                      ChipKind{UartType::k16550, 3, false}, ChipKind{UartType::k16550A, 4, true}),
    [](const auto& info) { return "Uart" + std::string(UartTypeName(info.param.type)); });

// Covers lower case input and a name of the right length that differs in its last digit.
TEST(UartTypeNames, ParseAndName) {
  EXPECT_EQ(ParseUartType("16550a"), UartType::k16550A);
  EXPECT_EQ(ParseUartType("8250B"), UartType::k8250B);
  EXPECT_EQ(ParseUartType("16551"), std::nullopt);
  EXPECT_EQ(UartTypeName(UartType::k16450), "16450");
}

// A FIFO control byte and the receive level it selects: bit 0 enables the FIFOs, the top two bits
// pick the level.
struct TriggerCase {
  uint8_t fcr;
  int level;
};

void PrintTo(const TriggerCase& c, std::ostream* os) {
  *os << "FCR " << std::hex << std::showbase << int(c.fcr) << std::dec << ": level " << c.level;
}

class TriggerTest : public UartChipTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTest, ReceivedDataAtTheTriggerLevelTimeoutBelowIt) {
  UseChip(UartType::k16550A);
  chip_->Write(kInterruptId, GetParam().fcr);
  Arm(0x01);
  EXPECT_EQ(chip_->Read(kInterruptId) & 0xC0, 0xC0);
  int level = GetParam().level;
  // One byte per read makes each Poll add a single byte. The level is then reached on a known
  // call: for 14, thirteen polls stay silent and the next one raises the interrupt.
  line_.read_limit_ = 1;
  line_.Deliver(std::string(level, 'x'));
  for (int i = 0; i < level - 1; ++i) chip_->Poll();
  EXPECT_EQ(Id(), 0x01) << "below the trigger, the line still busy";
  chip_->Poll();
  EXPECT_EQ(Id(), 0x04);
  EXPECT_TRUE(chip_->InterruptRequest());
  chip_->Read(kData);
  // At level 1 the read above has emptied the FIFO, and a timeout needs at least one byte left.
  if (level > 1) {
    EXPECT_EQ(Id(), 0x01) << "below the trigger again";
    chip_->Poll();  // the line is quiet
    EXPECT_EQ(Id(), 0x0C) << "character timeout";
  }
  while (chip_->Read(kLineStatus) & 0x01) chip_->Read(kData);
  EXPECT_EQ(Id(), 0x01);
}

INSTANTIATE_TEST_SUITE_P(Levels, TriggerTest,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4},
                                           TriggerCase{0x81, 8}, TriggerCase{0xC1, 14}),
                         [](const auto& info) {
                           return "Level" + std::to_string(info.param.level);
                         });

TEST_F(UartChipTest, InterruptCausesComeInPriorityOrder) {
  UseChip(UartType::k16450);
  // Enables all four causes. The transmitter is empty at this point, so its cause is pending from
  // here on and shows once the higher ones are dealt with.
  Arm(0x0F);
  line_.errors_ = platform::line_error::kParity;
  line_.Deliver("p");
  line_.modem_status_ = platform::modem::kCts | platform::modem::kDsr;  // carrier drops
  chip_->Poll();

  EXPECT_EQ(Id(), 0x06) << "line status first";
  // Reading the status takes the error off, which is what uncovers the received data cause in the
  // next check. 0x05 is data ready plus parity error.
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x05, 0x05) << "parity error with data ready";
  EXPECT_EQ(Id(), 0x04) << "then received data";
  EXPECT_EQ(chip_->Read(kData), 'p');
  EXPECT_EQ(Id(), 0x02) << "then transmitter empty";
  EXPECT_EQ(Id(), 0x00) << "reading the identification ended it; then modem status";
  // 0x08 is the carrier change bit. CTS and DSR kept their levels, so their change bits stay
  // clear.
  EXPECT_EQ(chip_->Read(kModemStatus), platform::modem::kCts | platform::modem::kDsr | 0x08);
  EXPECT_EQ(Id(), 0x01);
  EXPECT_FALSE(chip_->InterruptRequest());
}

TEST_F(UartChipTest, WritingTheTransmitterEndsItsInterruptUntilTheByteLeaves) {
  UseChip(UartType::k16450);
  Arm(0x02);
  EXPECT_EQ(Id(), 0x02) << "enabling it with the register empty raises it";
  chip_->Write(kData, 'a');  // taken by the line at once
  EXPECT_EQ(Id(), 0x02) << "empty again";
  line_.write_room_ = 0;  // the line is busy sending 'a'
  chip_->Write(kData, 'b');
  // 0x60 covers both empty bits; 'b' still waits in the holding register, so neither may show.
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x60, 0x00);
  EXPECT_EQ(Id(), 0x01);
  chip_->Write(kData, 'c');  // overwrites the full holding register
  line_.write_room_ = 1;
  chip_->Poll();
  EXPECT_EQ(line_.SentText(), "ac");
  EXPECT_EQ(Id(), 0x02) << "the holding register emptied";
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x60, 0x60);
}

TEST_F(UartChipTest, TransmitFifoTakesSixteen) {
  UseChip(UartType::k16550A);
  // Enables the FIFOs and clears both.
  chip_->Write(kInterruptId, 0x07);
  Arm(0x02);
  line_.write_room_ = 0;
  // Sends 'a' to 'q'. A full FIFO refuses 'q', whereas a full holding register would have been
  // overwritten by it.
  for (int i = 0; i < 17; ++i) chip_->Write(kData, 'a' + i);
  line_.write_room_ = SIZE_MAX;
  chip_->Poll();
  EXPECT_EQ(line_.SentText(), "abcdefghijklmnop") << "the seventeenth found the FIFO full";
  EXPECT_EQ(Id(), 0x02);
}

// A string output to a register leaves chip and line as the same writes one by one would:
// whatever the line takes, a full FIFO or holding register, the divisor latch, loopback.
TEST(UartChipStringTest, StringOutputIsTheSingleWritesInOrder) {
  // One setup for both chips: FIFO, line and modem control values, how much the line accepts, and
  // the number of bytes written.
  struct Case {
    UartType type;
    uint8_t fcr;
    uint8_t lcr;
    uint8_t mcr;
    size_t room;
    size_t count;
  };
  const Case cases[] = {
      {UartType::k16550A, 0x07, 0x03, 0x0B, SIZE_MAX, 15},  // a FIFO load the line takes
      {UartType::k16550A, 0x07, 0x03, 0x0B, 5, 15},         // the line takes part of it
      {UartType::k16550A, 0x07, 0x03, 0x0B, 0, 20},         // the FIFO fills, the rest is lost
      {UartType::k16550A, 0x07, 0x03, 0x0B, 3, 40},
      {UartType::k16550A, 0x00, 0x03, 0x0B, 2, 6},         // FIFO off: the holding register
      {UartType::k16450, 0x00, 0x03, 0x0B, 0, 4},          // a full one is overwritten
      {UartType::k16550A, 0x07, 0x83, 0x0B, SIZE_MAX, 3},  // the divisor latch
      {UartType::k16550A, 0x07, 0x03, 0x1B, SIZE_MAX, 5},  // loopback
  };
  for (const Case& c : cases) {
    platform::ScriptedLine lines[2];
    std::unique_ptr<UartChip> chips[2];
    uint8_t data[40];
    for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>('A' + i);
    // Chip 0 gets single writes and chip 1 the string, each on a line of its own, so any
    // difference below comes from WriteString.
    for (int k = 0; k < 2; ++k) {
      chips[k] = std::make_unique<UartChip>(c.type, [&lines, k] { return &lines[k]; });
      UartChip& chip = *chips[k];
      chip.Write(kInterruptId, c.fcr);
      chip.Write(kModemControl, c.mcr);
      // Has to come before the line control write: with the latch open, this offset would change
      // the divisor's high byte instead.
      chip.Write(kInterruptEnable, 0x03);
      lines[k].write_room_ = c.room;
      chip.Write(kLineControl, c.lcr);
      if (k == 0) {
        for (size_t i = 0; i < c.count; ++i) chip.Write(kData, data[i]);
      } else {
        chip.WriteString(kData, data, c.count);
      }
      // Closes the latch, so that the data reads below reach the receiver in every case.
      chip.Write(kLineControl, 0x03);
    }
    std::string what = std::string(UartTypeName(c.type)) + " room " + std::to_string(c.room) +
                       " count " + std::to_string(c.count) + " lcr " + std::to_string(c.lcr);
    EXPECT_EQ(lines[1].SentText(), lines[0].SentText()) << what;
    EXPECT_EQ(chips[1]->InterruptRequest(), chips[0]->InterruptRequest()) << what;
    EXPECT_EQ(chips[1]->Read(kInterruptId), chips[0]->Read(kInterruptId)) << what;
    EXPECT_EQ(chips[1]->Read(kLineStatus), chips[0]->Read(kLineStatus)) << what;
    // Lets bytes still waiting in the transmitter go out, which shows whether both chips had kept
    // the same ones.
    for (int k = 0; k < 2; ++k) lines[k].write_room_ = SIZE_MAX;
    for (int k = 0; k < 2; ++k) chips[k]->Poll();
    EXPECT_EQ(lines[1].SentText(), lines[0].SentText()) << what << ", drained";
    // One read more than the FIFO holds, so reading an empty receiver is compared too.
    for (int n = 0; n < 17; ++n) {
      EXPECT_EQ(chips[1]->Read(kData), chips[0]->Read(kData)) << what << ", received " << n;
    }
    // Opens the latch to compare the divisor's low byte. In the 0x83 case three bytes went there
    // and the last one, 'C', should remain.
    chips[0]->Write(kLineControl, 0x83);
    chips[1]->Write(kLineControl, 0x83);
    EXPECT_EQ(chips[1]->Read(kData), chips[0]->Read(kData)) << what << ", divisor";
  }
}

TEST_F(UartChipTest, EmptyingTheTransmitFifoRaisesTheTransmitterInterrupt) {
  // The two values take different paths: 0x00 changes the enable bit, which empties both sides,
  // while 0x05 keeps it and asks for the transmitter to be cleared.
  for (uint8_t fcr : {0x00, 0x05}) {  // FIFO switched off; transmit FIFO cleared
    UseChip(UartType::k16550A);
    chip_->Write(kInterruptId, 0x01);
    Arm(0x02);
    EXPECT_EQ(Id(), 0x02);
    line_.write_room_ = 0;
    chip_->Write(kData, 'x');
    EXPECT_EQ(Id(), 0x01) << "the byte waits in the FIFO";
    chip_->Write(kInterruptId, fcr);
    EXPECT_EQ(Id(), 0x02) << "a driver waiting for the transmitter goes on (FCR " << int(fcr)
                          << ")";
    EXPECT_EQ(chip_->Read(kLineStatus) & 0x60, 0x60);
    line_.write_room_ = SIZE_MAX;
  }
}

TEST_F(UartChipTest, ModemStatusChangeBits) {
  UseChip(UartType::k16550A);
  // Set before the line is opened, so the chip starts with all four inputs low and the first step
  // counts as a change.
  line_.modem_status_ = 0;
  Arm(0x08);
  chip_->Read(kModemStatus);
  EXPECT_EQ(Id(), 0x01);

  struct Step {
    uint8_t inputs;
    uint8_t expect;  // the register read after the change
  };
  // Each step is judged against the one before. RI coming up sets no change bit and raises no
  // interrupt; its end does. In the last step RI is already low, which leaves 0x04 out.
  const Step steps[] = {
      {platform::modem::kCts, platform::modem::kCts | 0x01},
      {platform::modem::kCts | platform::modem::kDsr,
       platform::modem::kCts | platform::modem::kDsr | 0x02},
      {platform::modem::kCts | platform::modem::kDsr | platform::modem::kRi,
       platform::modem::kCts | platform::modem::kDsr | platform::modem::kRi},
      {platform::modem::kCts | platform::modem::kDsr,
       platform::modem::kCts | platform::modem::kDsr | 0x04},  // ring ended
      {platform::modem::kCts | platform::modem::kDsr | platform::modem::kDcd,
       platform::modem::kCts | platform::modem::kDsr | platform::modem::kDcd | 0x08},
      {0, 0x01 | 0x02 | 0x08},
  };
  for (const Step& step : steps) {
    line_.modem_status_ = step.inputs;
    chip_->Poll();
    bool change = (step.expect & 0x0F) != 0;
    // 0x00 is a real cause here, modem status, and 0x01 means none. The check has to come before
    // the register read, which clears the change bits and ends the interrupt.
    EXPECT_EQ(Id(), change ? 0x00 : 0x01) << int(step.inputs);
    EXPECT_EQ(chip_->InterruptRequest(), change);
    EXPECT_EQ(chip_->Read(kModemStatus), step.expect) << int(step.inputs);
    EXPECT_EQ(chip_->Read(kModemStatus) & 0x0F, 0) << "reading clears the change bits";
  }
}

TEST_F(UartChipTest, Out2GatesTheInterruptLine) {
  UseChip(UartType::k16550A);
  Arm(0x02);
  // Id is left to the end of this test on purpose: reading it here would take off the transmitter
  // cause that has to outlast OUT2 being off.
  EXPECT_TRUE(chip_->InterruptRequest());
  chip_->Write(kModemControl, 0x03);  // OUT2 off
  EXPECT_FALSE(chip_->InterruptRequest());
  chip_->Write(kModemControl, 0x03 | kOut2);
  EXPECT_TRUE(chip_->InterruptRequest()) << "the cause was there all along";
  EXPECT_EQ(Id(), 0x02);
}

// The interrupt output is kept between accesses: after any sequence of register accesses,
// line changes and polls it is what the identification register reports.
TEST_F(UartChipTest, InterruptOutputFollowsEveryCause) {
  for (UartType type : {UartType::k8250B, UartType::k16550A}) {
    UseChip(type);
    // The fixed seed gives the same sequence on every run, so a failing step number can be reached
    // again. Line control is left alone, which keeps the latch closed and the data and enable
    // offsets on their ordinary registers.
    std::mt19937 random(7);
    auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    uint8_t mcr = 0x0B;
    for (int step = 0; step < 5000; ++step) {
      switch (pick(12)) {
        case 0:
          chip_->Write(kInterruptEnable, static_cast<uint8_t>(pick(16)));
          break;
        case 1:
          // Three times in four OUT2 is on and loopback off, so that causes mostly reach the
          // output; otherwise any of the 32 values may come up.
          mcr = static_cast<uint8_t>(pick(4) == 0 ? pick(32) : 0x0B);
          chip_->Write(kModemControl, mcr);
          break;
        case 2:
          chip_->Write(kInterruptId, static_cast<uint8_t>(pick(256)));
          break;
        case 3:
          chip_->Write(kData, static_cast<uint8_t>(pick(256)));
          break;
        case 4: {
          const uint8_t text[20] = {};
          // Lengths run from 1 to 20, so some strings exceed the 16-byte FIFO.
          chip_->WriteString(kData, text, 1 + pick(20));
          break;
        }
        case 5:
          chip_->Read(kData);
          break;
        case 6:
          chip_->Read(kLineStatus);
          break;
        case 7:
          chip_->Read(kModemStatus);
          break;
        case 8:
          line_.write_room_ = pick(3) == 0 ? 0 : SIZE_MAX;
          break;
        case 9:
          line_.Deliver(std::string(1 + pick(20), 'r'));
          if (pick(4) == 0) line_.errors_ = platform::line_error::kParity;
          break;
        case 10:
          line_.modem_status_ = static_cast<uint8_t>(pick(16) << 4);
          break;
        default:
          chip_->Poll();
          break;
      }
      // Taken before the identification read, which may end a transmitter cause and change the
      // output.
      bool kept = chip_->InterruptRequest();
      bool pin = (mcr & (kOut2 | kLoop)) == kOut2;
      uint8_t id = chip_->Read(kInterruptId);
      // Bit 0 of the identification is clear while a cause is pending, so the output must equal
      // that state combined with the pin condition.
      ASSERT_EQ(kept, pin && !(id & 0x01))
          << UartTypeName(type) << " step " << step << " id " << int(id);
    }
  }
}

TEST_F(UartChipTest, LoopbackTurnsTheChipOnItself) {
  UseChip(UartType::k16550A);
  chip_->Write(kModemControl, 0x0B);
  EXPECT_TRUE(line_.dtr_);
  // In loopback DTR shows as DSR and OUT1 as RI; the next write checks the other pair, RTS as CTS
  // and OUT2 as DCD.
  chip_->Write(kModemControl, kLoop | 0x01 | 0x04);  // DTR and OUT1
  EXPECT_FALSE(line_.dtr_) << "outputs held inactive";
  EXPECT_FALSE(line_.rts_);
  EXPECT_EQ(chip_->Read(kModemStatus) & 0xF0, platform::modem::kDsr | platform::modem::kRi);
  chip_->Write(kModemControl, kLoop | 0x02 | 0x08);  // RTS and OUT2
  EXPECT_EQ(chip_->Read(kModemStatus) & 0xF0, platform::modem::kCts | platform::modem::kDcd);

  // Waits in the line throughout: Poll must not fetch it in loopback, so the one byte to arrive is
  // the 'L' written next.
  line_.Deliver("line");
  chip_->Write(kData, 'L');
  chip_->Poll();
  EXPECT_EQ(chip_->Read(kData), 'L');
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x01, 0) << "the line is cut off";
  EXPECT_TRUE(line_.sent_.empty());
  chip_->Write(kInterruptEnable, 0x01);
  chip_->Write(kData, 'M');
  EXPECT_EQ(Id(), 0x04) << "interrupts work inside the chip";
  EXPECT_FALSE(chip_->InterruptRequest()) << "but OUT2's pin is held inactive";

  chip_->Write(kModemControl, 0x0B);
  EXPECT_TRUE(line_.dtr_);
  EXPECT_EQ(chip_->Read(kModemStatus) & 0xF0,
            platform::modem::kCts | platform::modem::kDsr | platform::modem::kDcd);
}

TEST_F(UartChipTest, OverrunFromTheLineAndFromAWire) {
  UseChip(UartType::k16450);
  Arm(0x05);
  line_.Deliver("ab");
  // The second poll finds the single register full. This line holds its unread input, so 'b' stays
  // there and no overrun is reported.
  chip_->Poll();
  chip_->Poll();
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x03, 0x01) << "held input waits in the line: no loss";
  EXPECT_EQ(chip_->Read(kData), 'a');

  line_.errors_ = platform::line_error::kOverrun;  // the line reports bytes it lost
  chip_->Poll();
  EXPECT_EQ(Id(), 0x06);
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x03, 0x03);
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x02, 0) << "reading the status clears it";
  EXPECT_EQ(chip_->Read(kData), 'b');

  // From here the line loses what is not read in time. The chip reads 'd' and drops it, and 'c'
  // survives, unlike in loopback, where the newer byte replaces the older.
  line_.loses_input_ = true;
  line_.Deliver("cd");
  line_.read_limit_ = 1;
  chip_->Poll();  // c into the register
  chip_->Poll();  // d arrives with no room
  EXPECT_EQ(chip_->Read(kLineStatus) & 0x03, 0x03);
  EXPECT_EQ(chip_->Read(kData), 'c');
}

TEST_F(UartChipTest, ErrorsShowWithTheirByteInTheFifo) {
  UseChip(UartType::k16550A);
  chip_->Write(kInterruptId, 0xC1);
  Arm(0x05);
  line_.Deliver("ok");
  chip_->Poll();
  line_.errors_ = platform::line_error::kFraming;
  line_.Deliver("f");
  chip_->Poll();
  // The faulty byte is third in the FIFO, so just the summary bit 0x80 tells of it. Its own error
  // bit must not show before 'o' and 'k' have been read.
  EXPECT_EQ(chip_->Read(kLineStatus), 0x80 | 0x60 | 0x01) << "FIFO error, none on top yet";
  EXPECT_EQ(chip_->Read(kData), 'o');
  EXPECT_EQ(chip_->Read(kData), 'k');
  EXPECT_EQ(Id(), 0x06) << "the framing error reached the top";
  // Now 0x08, the framing error, joins in. The summary bit stays because 'f' is still in the FIFO.
  EXPECT_EQ(chip_->Read(kLineStatus), 0x80 | 0x60 | 0x08 | 0x01);
  EXPECT_EQ(chip_->Read(kData), 'f');
  EXPECT_EQ(chip_->Read(kLineStatus), 0x60);
}

TEST_F(UartChipTest, ProgramsTheLine) {
  UseChip(UartType::k16550A);
  chip_->Write(kLineControl, kDlab);
  // 384 is 0x180, written as 0x80 low and 0x01 high; 115200 / 384 gives the 300 baud checked
  // below.
  chip_->Write(kData, 384 & 0xFF);
  chip_->Write(kInterruptEnable, 384 >> 8);
  EXPECT_EQ(lines_opened_, 1);
  // Also clears the latch bit, and that is what sends the new speed and format to the line.
  chip_->Write(kLineControl, 0x1A);  // 7 bits, even parity, 1 stop bit
  EXPECT_EQ(line_.settings_.baud, 300u);
  EXPECT_EQ(line_.settings_.data_bits, 7);
  EXPECT_EQ(line_.settings_.parity, 'E');
  EXPECT_EQ(line_.settings_.stop_bits, 1);
  chip_->Write(kLineControl, kDlab);
  EXPECT_EQ(chip_->Read(kData), 0x80);
  EXPECT_EQ(chip_->Read(kInterruptEnable), 0x01);
  chip_->Write(kData, 1);
  chip_->Write(kInterruptEnable, 0);
  // Adds up to 0x2F. Parity is on with the stick bit set and the even bit clear, which selects
  // mark.
  chip_->Write(kLineControl, 0x07 | 0x08 | 0x20);  // 8 bits, 2 stop, mark parity
  EXPECT_EQ(line_.settings_.baud, 115200u);
  EXPECT_EQ(line_.settings_.stop_bits, 2);
  EXPECT_EQ(line_.settings_.parity, 'M');
  int configures = line_.configures_;
  chip_->Write(kLineControl, 0x2F);
  EXPECT_EQ(line_.configures_, configures) << "nothing changed, nothing sent to the line";

  chip_->Write(kModemControl, 0x01);
  EXPECT_TRUE(line_.dtr_);
  EXPECT_FALSE(line_.rts_);
  // Sets the break bit twice and then releases it. The line should see one break, since the second
  // write brings no new rising edge.
  chip_->Write(kLineControl, 0x43);
  chip_->Write(kLineControl, 0x43);
  chip_->Write(kLineControl, 0x03);
  EXPECT_EQ(line_.breaks_, 1);
}

TEST_F(UartChipTest, UnwiredChipSendsIntoNothing) {
  // The source is asked and answers nullptr, which differs from a line not asked for yet: the byte
  // counts as sent and disappears, so both empty bits show.
  chip_ = std::make_unique<UartChip>(UartType::k16550A, [] { return nullptr; });
  chip_->Write(kModemControl, 0x0B);
  chip_->Write(kData, 'x');
  EXPECT_EQ(chip_->Read(kLineStatus), 0x60);
  EXPECT_EQ(chip_->Read(kModemStatus), 0);
}

}  // namespace
}  // namespace pc
