/*
 * Exercises the UART side of CommKit by opening ports through the kit, exchanging bytes with test
 * lines, and checking ring counts, status codes and chip registers. The kit talks to a
 * RecordingMachine in front of an emulated PC, whose UARTs have a FakeLine at the far end, and one
 * virtual clock is shared by them. Simulated time stands still until Run or one of the kit's waits
 * moves it, so a typical test queues or delivers bytes, runs some milliseconds and then looks.
 * Build can be called again to swap the machine, after which ports and lines obtained earlier must
 * not be used. Detection of the machine class runs on a plain FakeMachine instead.
 */
#include "comm/uart.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "comm/comm_kit.h"
#include "comm/fake_machine.h"
#include "comm/uart_registers.h"
#include "pc/pc_machine.h"
#include "platform/clock.h"
#include "platform/fake_line.h"

namespace comm {
namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;
constexpr uint16_t kNothingThere = 0x500;

// An emulated PC with test lines behind its UARTs, the kit on a bus that records writes.
class UartTest : public ::testing::Test {
 protected:
  UartTest() { Build(pc::MachineDescription::Default()); }

  // The kit holds a reference to the bus and the bus to the PC, so they are torn down in that
  // order before the old PC is replaced. The callback hands each line to the PC, which owns it,
  // and keeps a raw pointer in lines_ that is good only as long as that PC lives.
  void Build(pc::MachineDescription description) {
    kit_.reset();
    bus_.reset();
    pc_ = std::make_unique<pc::PcMachine>(clock_, std::move(description), [this](int com) {
      auto line = std::make_unique<platform::FakeLine>(clock_);
      lines_[com] = line.get();
      return std::unique_ptr<platform::Line>(std::move(line));
    });
    bus_ = std::make_unique<testing::RecordingMachine>(*pc_);
    kit_ = std::make_unique<CommKit>(*bus_, clock_);
  }

  // Returns null when the open is refused, with the reason left in kit_->status(). Port numbers
  // count from 0 here while lines and registry slots count from 1, so Open(0) is the port whose
  // far end is Line(1).
  ComPort* Open(uint8_t port_number, int32_t baud = 115200, uint16_t input_size = 4096,
                uint16_t output_size = 4096, uint16_t options = option::kDefault) {
    ComPort* port = nullptr;
    kit_->OpenPort(port, port_number, baud, Parity::kNone, 8, 1, input_size, output_size, options);
    return port;
  }

  platform::FakeLine& Line(int com) { return *lines_.at(com); }
  void Run(int64_t ms) { clock_.Advance(ms); }

  // Asking InputReady first ends the loop before a read from an empty ring could add a stray 0xFF
  // and leave status 2922.
  std::string ReadAll(ComPort& port) {
    std::string read;
    while (kit_->InputReady(port)) read += static_cast<char>(kit_->ReadChar(port));
    return read;
  }

  // Offsets 0 and 1 show the divisor only while the latch bit is set, so the old line control
  // value is put back afterwards; otherwise later data and interrupt enable accesses would hit the
  // divisor. Going through pc_ rather than bus_ keeps these writes out of the recording.
  uint16_t Divisor(uint16_t base) {
    uint8_t line_control = pc_->In(base + uart::kLineControl);
    pc_->Out(base + uart::kLineControl, line_control | uart::kLcrDivisorLatch);
    uint16_t divisor = pc_->In(base) | (pc_->In(base + 1) << 8);
    pc_->Out(base + uart::kLineControl, line_control);
    return divisor;
  }

  // CTS must be up to send, RTS held down while 1800 wait: the doors' flow control.
  void UseDoorFlow(ComPort& port) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    kit_->SetHardwareFlow(port, 1800, 200, 0x0A);
    ASSERT_EQ(kit_->status(), 0);
  }

  // Members are destroyed in reverse order, so the kit goes first while the bus, the PC and the
  // clock it uses still exist. Keep this order when adding members.
  platform::VirtualClock clock_;
  // Indexed by COM number from 1; the lines belong to pc_.
  std::array<platform::FakeLine*, 9> lines_{};
  std::unique_ptr<pc::PcMachine> pc_;
  std::unique_ptr<testing::RecordingMachine> bus_;
  std::unique_ptr<CommKit> kit_;
};

// ---- Opening ----

TEST_F(UartTest, OpenArmsThePortAndHooksItsVector) {
  // IRQs 0 to 7 arrive at vectors 0x08 to 0x0F, so IRQ 4 of the first port is vector 0x0C. The old
  // handler is saved here to prove that closing puts it back.
  uint32_t bios_handler = pc_->GetVector(0x0C).address;
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(kit_->status(), 0);
  EXPECT_EQ(kit_->GetUartBase(*port), kCom1);
  EXPECT_EQ(port->registry_slot(), 1);
  EXPECT_EQ(port->interrupt_entry(), 1);
  EXPECT_EQ(pc_->GetVector(0x0C).address, UartLayer::HandlerAddress(1));
  EXPECT_EQ(pc_->In(0x21) & 0x10, 0);  // IRQ 4 unmasked
  // 0x0D is kIerArmed. The transmit-empty bit 0x02 is absent because nothing has been queued yet.
  EXPECT_EQ(pc_->In(kCom1 + uart::kInterruptEnable), 0x0D);
  EXPECT_EQ(pc_->In(kCom1 + uart::kModemControl), 0x0B);  // OUT2, DTR and RTS (option 0040h)
  EXPECT_TRUE(Line(1).dtr());
  EXPECT_EQ(Line(1).settings().baud, 115200u);
  EXPECT_EQ(port->options() & option::kSecondController, 0);

  kit_->ClosePort(port);
  // ClosePort takes the pointer by reference and clears it, so the caller's variable cannot go on
  // naming a closed port.
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(pc_->GetVector(0x0C).address, bios_handler);
  EXPECT_NE(pc_->In(0x21) & 0x10, 0);  // masked again
  EXPECT_FALSE(Line(1).dtr());         // option 0020h drops the lines
  EXPECT_EQ(kit_->registry().At(1), nullptr);
}

TEST_F(UartTest, OptionRaiseLinesDecidesDtrAndRtsAtOpen) {
  ComPort* port = Open(1, 9600, 4096, 4096, option::kDefault & ~option::kRaiseLinesOnOpen);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(Line(2).dtr());
  EXPECT_FALSE(Line(2).rts());
  // DTR and RTS share the modem control register. Raising them one at a time shows that each call
  // changes its own bit and keeps the other.
  kit_->SetDtrLine(*port, true);
  EXPECT_TRUE(Line(2).dtr());
  EXPECT_FALSE(Line(2).rts());
  kit_->SetRtsLine(*port, true);
  EXPECT_TRUE(Line(2).dtr());  // kept
  EXPECT_TRUE(Line(2).rts());
}

TEST_F(UartTest, RingSizesAndPortNumbersOutOfRange) {
  struct Case {
    uint8_t port_number;
    uint16_t input_size, output_size;
    CommStatus status;
  };
  // Ring sizes run from 10 to 65521, so 9 and 65522 each miss by one; port numbers run from 0 to
  // 7, so 8 is the first one refused. Bad sizes and bad port numbers give different codes.
  for (Case c : {Case{0, 9, 4096, 8901}, Case{0, 65522, 4096, 8901}, Case{0, 4096, 9, 8901},
                 Case{8, 4096, 4096, 8900}}) {
    ComPort* port = Open(c.port_number, 9600, c.input_size, c.output_size);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(kit_->status(), c.status) << c.input_size << " " << int(c.port_number);
  }
  ComPort* port = Open(0, 9600, 10, 65521);  // both limits themselves are fine
  EXPECT_NE(port, nullptr);
}

TEST_F(UartTest, AnAddressWithNothingBehindItFailsThePresenceTest) {
  kit_->OverridePortTable(0, kNothingThere, 0, 0);
  // The presence test has to fail before anything is hooked, so the vector must read the same
  // after the refused open.
  uint32_t vector_before = pc_->GetVector(0x0C).address;
  EXPECT_EQ(Open(0), nullptr);
  EXPECT_EQ(kit_->status(), 8906);
  EXPECT_EQ(kit_->registry().At(1), nullptr);
  EXPECT_EQ(pc_->GetVector(0x0C).address, vector_before);
  EXPECT_EQ(kit_->uart().ClassifyUart(kNothingThere, true), UartType::kNone);
}

TEST_F(UartTest, AFifthUartPortFindsNoInterruptEntry) {
  pc::MachineDescription description = pc::MachineDescription::Default();
  // A real chip is placed at the fifth address, so the open gets past the presence test and fails
  // for want of an interrupt entry: the four earlier ports hold them all.
  description.uarts.push_back({0x4220, 5, pc::UartType::k16550A, 5});
  Build(description);
  kit_->OverridePortTable(4, 0, 5, 0x0D);
  for (uint8_t n = 0; n < 4; ++n) ASSERT_NE(Open(n), nullptr) << "COM" << n + 1;
  EXPECT_EQ(Open(4), nullptr);
  EXPECT_EQ(kit_->status(), 2900);
  EXPECT_EQ(kit_->registry().At(5), nullptr);
  // The upper half of the address is the segment. F000h is the BIOS segment, so the vector for IRQ
  // 5 (0x08 + 5 = 0x0D) still points at the BIOS handler.
  EXPECT_EQ(pc_->GetVector(0x0D).address & 0xFFFF0000, 0xF0000000u);  // not hooked
}

TEST_F(UartTest, AFailedLineSettingReleasesThePort) {
  uint32_t vector_before = pc_->GetVector(0x0B).address;
  // 50 bps is below the accepted range. The open must then undo what it had already taken: the
  // registry slot, the vector and the interrupt entry.
  EXPECT_EQ(Open(1, 50), nullptr);
  EXPECT_EQ(kit_->status(), 18903);
  EXPECT_EQ(kit_->registry().At(1), nullptr);
  EXPECT_EQ(pc_->GetVector(0x0B).address, vector_before);
  EXPECT_NE(Open(1), nullptr);  // the interrupt entry is free again
  // Registry slots go by order of opening, not by COM number: the second port is the only one open
  // and so sits in slot 1.
  EXPECT_EQ(kit_->registry().At(1)->interrupt_entry(), 1);
}

TEST_F(UartTest, OpenAsIsReadsTheLineSettingsBack) {
  // The latch has to be opened before the divisor bytes are written, and the last line control
  // write closes it again while setting the format. Divisor 12 gives 115200 / 12 = 9600.
  pc_->Out(kCom2 + uart::kLineControl, 0x80);
  pc_->Out(kCom2, 12);  // 9600
  pc_->Out(kCom2 + 1, 0);
  // 0x1E is 0x02 for 7 data bits, 0x04 for the second stop bit and 0x18 for even parity.
  pc_->Out(kCom2 + uart::kLineControl, 0x1E);  // 7 data bits, even parity, 2 stop bits
  ComPort* port = nullptr;
  kit_->OpenPortAsIs(port, 1, 4096, 4096);
  ASSERT_NE(port, nullptr);
  LineParams line = kit_->GetLineParams(*port, false);
  EXPECT_EQ(line.baud, 9600);
  EXPECT_EQ(line.parity, Parity::kEven);
  EXPECT_EQ(line.data_bits, 7);
  EXPECT_EQ(line.stop_bits, 2);
}

TEST_F(UartTest, RestoreOnCloseBringsBackTheRegistersFound) {
  // Leaves the chip in a state that differs from what the open will set: divisor 0x30 is 115200 /
  // 48 = 2400, and only DTR is up.
  pc_->Out(kCom1 + uart::kLineControl, 0x80);
  pc_->Out(kCom1, 0x30);  // 2400
  pc_->Out(kCom1 + 1, 0);
  pc_->Out(kCom1 + uart::kLineControl, 0x03);
  pc_->Out(kCom1 + uart::kModemControl, 0x01);
  ComPort* port = Open(0, 57600, 4096, 4096, option::kRestoreOnClose | option::kRaiseLinesOnOpen);
  ASSERT_NE(port, nullptr);
  // Switching the FIFO on after the open gives the close something to undo here too. The divisor
  // is 2 by now, 115200 / 57600.
  kit_->uart().SetFifo(kCom1, true, 8);
  EXPECT_EQ(Divisor(kCom1), 2);
  kit_->ClosePort(port);
  EXPECT_EQ(Divisor(kCom1), 0x30);
  EXPECT_EQ(pc_->In(kCom1 + uart::kLineControl), 0x03);
  EXPECT_EQ(pc_->In(kCom1 + uart::kModemControl), 0x01);
  EXPECT_EQ(pc_->In(kCom1 + uart::kInterruptEnable), 0x00);
  EXPECT_FALSE(pc_->ChipAt(kCom1)->fifo_enabled());  // off, as it was found
}

// ---- Line settings ----

struct BaudCase {
  int32_t baud;
  CommStatus status;
  uint16_t divisor;  // when accepted
};

// GoogleTest calls PrintTo to show the parameter when a case fails, and finds it through the
// namespace of the type, so both must stay in the same one.
void PrintTo(const BaudCase& c, std::ostream* os) {
  *os << c.baud << " bps, status " << c.status << ", divisor " << c.divisor;
}

// UartTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UartBaudTest : public UartTest, public ::testing::WithParamInterface<BaudCase> {};

// Starts from a known 2400 bps, which is divisor 48. A refused rate must leave both the chip and
// the port's own record at that value, while an accepted one changes both.
TEST_P(UartBaudTest, DivisorFromTheRate) {
  const BaudCase& c = GetParam();
  ComPort* port = Open(0, 2400);
  ASSERT_NE(port, nullptr);
  kit_->SetLineParams(*port, c.baud, Parity::kNone, 8, 1);
  EXPECT_EQ(kit_->status(), c.status);
  EXPECT_EQ(Divisor(kCom1), c.status == 0 ? c.divisor : 48);
  EXPECT_EQ(port->baud(), c.status == 0 ? c.baud : 2400);
}

// The division drops the remainder: 115200 / 110 is 1047.27 and gives 1047. 115201 exceeds the
// clock and would divide to 0. The lower limit lies above 100 and at or below 110.
INSTANTIATE_TEST_SUITE_P(Rates, UartBaudTest,
                         ::testing::Values(BaudCase{115200, 0, 1}, BaudCase{300, 0, 384},
                                           BaudCase{110, 0, 1047}, BaudCase{19200, 0, 6},
                                           BaudCase{100, 18903, 0}, BaudCase{115201, 18903, 0}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.baud); });

// A rate of 0 means keep the present one, so divisor 6 (115200 / 19200) must outlive both format
// changes.
TEST_F(UartTest, BaudZeroChangesOnlyTheFormat) {
  ComPort* port = Open(0, 19200);
  ASSERT_NE(port, nullptr);
  kit_->SetLineParams(*port, 0, Parity::kEven, 7, 2);
  EXPECT_EQ(kit_->status(), 0);
  EXPECT_EQ(Divisor(kCom1), 6);
  EXPECT_EQ(pc_->In(kCom1 + uart::kLineControl), 0x1E);
  LineParams line = kit_->GetLineParams(*port, true);
  EXPECT_EQ(line.baud, 19200);
  EXPECT_EQ(line.parity, Parity::kEven);
  EXPECT_EQ(line.data_bits, 7);
  EXPECT_EQ(line.stop_bits, 2);
  kit_->SetLineParams(*port, 0, Parity::kSpace, 5, 1);
  // 0x38 is space parity alone, bits 3 to 5; 5 data bits and one stop bit are both coded as zeros.
  EXPECT_EQ(pc_->In(kCom1 + uart::kLineControl), 0x38);
  EXPECT_EQ(kit_->GetLineParams(*port, true).parity, Parity::kSpace);
}

// ---- Chip type and FIFO ----

struct ChipCase {
  pc::UartType chip;
  UartType classified;
  const char* name;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }

class UartClassifyTest : public UartTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(UartClassifyTest, EachChipTypeIsTold) {
  // Starts from an empty description rather than Default(), so the chip under test is the only
  // UART listed.
  pc::MachineDescription description;
  description.uarts = {{kCom1, 4, GetParam().chip, 1}};
  Build(description);
  UartType type = kit_->uart().ClassifyUart(kCom1, true);
  EXPECT_EQ(type, GetParam().classified);
  EXPECT_STREQ(UartTypeName(type), GetParam().name);
  EXPECT_FALSE(pc_->ChipAt(kCom1)->fifo_enabled());  // the probe leaves the FIFO off
  EXPECT_EQ(kit_->uart().ClassifyUart(kCom1, false), GetParam().classified);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, UartClassifyTest,
    ::testing::Values(ChipCase{pc::UartType::k8250B, UartType::k8250B, "8250B"},
                      ChipCase{pc::UartType::k16450, UartType::k16450, "8250A/16450"},
                      ChipCase{pc::UartType::k16550, UartType::k16550, "16550"},
                      ChipCase{pc::UartType::k16550A, UartType::k16550A, "16550A"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "8250A/16450" becomes
      // "8250A_16450".
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) name += *c == '/' ? '_' : *c;
      return name;
    });

// Telling the chip types apart involves writing the FIFO control register, so a FIFO already in
// use has to be switched back on afterwards.
TEST_F(UartTest, ClassifyingKeepsAFifoThatWasOn) {
  kit_->uart().SetFifo(kCom1, true, 14);
  EXPECT_EQ(kit_->uart().ClassifyUart(kCom1, false), UartType::k16550A);
  EXPECT_TRUE(pc_->ChipAt(kCom1)->fifo_enabled());
}

// The chip knows the trigger levels 1, 4, 8 and 14, coded in bits 7 and 6. A level in between is
// rounded down: 7 becomes 4 (0x41) and 13 becomes 8 (0x81).
TEST_F(UartTest, FifoTriggerCodes) {
  struct Case {
    bool enable;
    uint8_t level;
    uint8_t code;
  };
  for (Case c :
       {Case{true, 1, 0x01}, Case{true, 3, 0x01}, Case{true, 4, 0x41}, Case{true, 7, 0x41},
        Case{true, 8, 0x81}, Case{true, 13, 0x81}, Case{true, 14, 0xC1}, Case{false, 8, 0x00}}) {
    // Drops the writes of the previous case, so that exactly the two of this SetFifo call remain:
    // the plain enable first, then the final code.
    bus_->Clear();
    kit_->uart().SetFifo(kCom1, c.enable, c.level);
    EXPECT_EQ(bus_->WritesTo(kCom1 + uart::kFifoControl), (std::vector<uint8_t>{0x01, c.code}))
        << int(c.level);
    EXPECT_EQ(pc_->ChipAt(kCom1)->fifo_enabled(), c.enable);
  }
}

// ---- Receiving ----

TEST_F(UartTest, AnEmptyInputRingReadsFFhWith2922) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(kit_->InputReady(*port));
  // 0xFF can also be a received character, so only the status tells an empty ring from data.
  EXPECT_EQ(kit_->ReadChar(*port), 0xFF);
  EXPECT_EQ(kit_->status(), 2922);  // never 12922 on this layer
  EXPECT_EQ(kit_->PeekInput(*port, 1), 0xFF);
  EXPECT_EQ(kit_->status(), 2922);
}

TEST_F(UartTest, ReceivedCharactersArriveInTheRingInOrder) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  // With a trigger level of 8, thirteen characters leave five that do not reach the trigger by
  // themselves. They must come through as well.
  kit_->uart().SetFifo(kCom1, true, 8);
  Line(1).Deliver("Hello, caller");
  Run(5);
  EXPECT_EQ(kit_->InputCount(*port), 13);
  // PeekInput counts from 1, the oldest character, and takes nothing out. Position 14 is one past
  // the thirteen waiting and gives 0xFF.
  EXPECT_EQ(kit_->PeekInput(*port, 1), 'H');
  EXPECT_EQ(kit_->PeekInput(*port, 13), 'r');
  EXPECT_EQ(kit_->PeekInput(*port, 14), 0xFF);
  EXPECT_EQ(ReadAll(*port), "Hello, caller");
  EXPECT_EQ(kit_->status(), 0);
}

// The codes follow a fixed order when several errors meet in one byte: overrun, then parity, then
// framing.
struct ErrorCase {
  const char* name;
  uint8_t line_errors;  // of the first byte
  CommStatus first_read;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name << ": line errors " << int(c.line_errors) << ", first read " << c.first_read;
}

class UartReceiveErrorTest : public UartTest, public ::testing::WithParamInterface<ErrorCase> {};

// Both bytes are in the ring before the first read, so the error is kept by the port and not with
// its character. The first read reports the code that ranks highest and clears the rest: with
// parity and framing together, the second read already gives 0.
TEST_P(UartReceiveErrorTest, LineErrorsAreReportedOnTheNextReadOneCodeACall) {
  const ErrorCase& c = GetParam();
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  Line(1).DeliverWithErrors('x', c.line_errors);
  Line(1).Deliver("y");
  Run(5);
  EXPECT_EQ(kit_->ReadChar(*port), 'x');  // the character comes all the same
  EXPECT_EQ(kit_->status(), c.first_read);
  EXPECT_EQ(kit_->ReadChar(*port), 'y');
  EXPECT_EQ(kit_->status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UartReceiveErrorTest,
    ::testing::Values(ErrorCase{"overrun", platform::line_error::kOverrun, 12901},
                      ErrorCase{"parity", platform::line_error::kParity, 12902},
                      ErrorCase{"framing", platform::line_error::kFraming, 12903},
                      ErrorCase{"parity_before_framing",
                                platform::line_error::kParity | platform::line_error::kFraming,
                                12902},
                      ErrorCase{"overrun_first",
                                platform::line_error::kOverrun | platform::line_error::kParity |
                                    platform::line_error::kFraming,
                                12901}),
    [](const auto& info) { return std::string(info.param.name); });

// The ring holds its full size of 10, so '0' to '9' stay and A, B and C are lost. A pending line
// error goes first and the overflow waits for the next read, after which the status is clean
// again.
TEST_F(UartTest, AFullInputRingCountsLostCharactersAndReportsThemAfterLineErrors) {
  ComPort* port = Open(0, 115200, 10);
  ASSERT_NE(port, nullptr);
  Line(1).DeliverWithErrors('0', platform::line_error::kParity);
  Line(1).Deliver("123456789ABC");  // 13 in all into a ring of 10
  Run(10);
  EXPECT_EQ(kit_->InputCount(*port), 10);
  EXPECT_EQ(port->overflow_count(), 3);
  EXPECT_EQ(kit_->ReadChar(*port), '0');
  EXPECT_EQ(kit_->status(), 12902);
  EXPECT_EQ(kit_->ReadChar(*port), '1');
  EXPECT_EQ(kit_->status(), 12921);
  EXPECT_EQ(kit_->ReadChar(*port), '2');
  EXPECT_EQ(kit_->status(), 0);
  // Plain status takes the leading 10000 off the code, so 12921 becomes 2921. Three reads made
  // room for D, E and F; the other eight overflow again.
  port->set_plain_status(true);
  Line(1).Deliver("DEFGHIJKLMN");
  Run(10);
  kit_->ReadChar(*port);
  EXPECT_EQ(kit_->status(), 2921);
}

TEST_F(UartTest, RtsIsDroppedAt1800WaitingAndRaisedBelow200) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  UseDoorFlow(*port);
  // 1799 characters take about 156 ms at 115200 bps, so all have arrived after 300 ms, one short
  // of the upper mark.
  Line(1).Deliver(std::string(1799, 'r'));
  Run(300);
  EXPECT_EQ(kit_->InputCount(*port), 1799);
  EXPECT_TRUE(Line(1).rts());
  Line(1).Deliver("!");
  Run(5);
  EXPECT_EQ(kit_->InputCount(*port), 1800);
  EXPECT_FALSE(Line(1).rts());
  EXPECT_TRUE(Line(1).dtr());  // only the flow line is dropped
  while (kit_->InputCount(*port) > 200) kit_->ReadChar(*port);
  // Exactly 200 waiting is not yet enough: RTS returns only below the lower mark. The gap between
  // 1800 and 200 keeps the line from toggling with each character.
  EXPECT_FALSE(Line(1).rts());
  kit_->ReadChar(*port);  // 199 wait
  EXPECT_TRUE(Line(1).rts());
}

// ---- Sending ----

TEST_F(UartTest, WrittenCharactersLeaveAtTheProgrammedRate) {
  ComPort* port = Open(0, 2400);
  ASSERT_NE(port, nullptr);
  kit_->WriteString(*port, std::string(240, 'w'));  // one second at 2400 bps
  EXPECT_EQ(kit_->status(), 0);
  // A character takes 10 bits on the line, start and stop included, so 2400 bps moves 240 a
  // second. After 500 ms about 120 remain, and the limits leave 20 either way.
  Run(500);
  EXPECT_GT(kit_->OutputCount(*port), 100);
  EXPECT_LT(kit_->OutputCount(*port), 140);
  Run(600);
  EXPECT_EQ(kit_->OutputCount(*port), 0);
  EXPECT_EQ(Line(1).Sent(), std::string(240, 'w'));
}

// Output queued while the line pushes back leaves whole once the line takes bytes again, however
// much more it is than one interrupt serves (the line then takes a byte as fast as the handler
// writes it), with and without the FIFO.
TEST_F(UartTest, OutputQueuedWhileTheLinePushesBackLeavesWhole) {
  for (bool fifo : {false, true}) {
    for (size_t queued : {1025u, 1026u, 2048u, 4000u}) {
      SCOPED_TRACE(::testing::Message() << "fifo " << fifo << ", " << queued << " bytes");
      // Each combination gets a fresh machine, so the text sent by one case cannot show up in the
      // next.
      Build(pc::MachineDescription::Default());
      ComPort* port = Open(0);
      ASSERT_NE(port, nullptr);
      if (fifo) kit_->uart().SetFifo(kCom1, true, 8);
      Line(1).SetUnpaced(true);
      Line(1).SetPushBack(true);
      std::string text;
      for (size_t i = 0; i < queued; ++i) text += static_cast<char>('a' + i % 26);
      // All the sizes fit the 4096-byte ring, so the whole text must be queued while the line
      // still refuses bytes.
      kit_->WriteString(*port, text);
      ASSERT_EQ(kit_->status(), 0);
      Run(50);
      Line(1).SetPushBack(false);
      kit_->WaitOutputDrained(*port, 18);
      EXPECT_EQ(kit_->status(), 0);
      Run(10);
      EXPECT_EQ(Line(1).Sent(), text);
      // The transmitter goes on for what is written next.
      kit_->WriteString(*port, "next");
      Run(10);
      EXPECT_EQ(Line(1).TakeSent(), text + "next");
    }
  }
}

// A modem status change waiting behind more output than one interrupt serves keeps the chip's
// request line up through the whole handler: no new edge reaches the controller unless the
// handler raises the request anew, and without one the output would stop for good.
TEST_F(UartTest, OutputOutlastingOneInterruptBesideAModemStatusChangeLeavesWhole) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  Line(1).SetUnpaced(true);
  Line(1).SetPushBack(true);
  std::string text;
  for (size_t i = 0; i < 4000; ++i) text += static_cast<char>('a' + i % 26);
  kit_->WriteString(*port, text);
  ASSERT_EQ(kit_->status(), 0);
  Run(50);
  Line(1).SetDsr(false);  // the change waits below the transmitter's higher priority
  Line(1).SetPushBack(false);
  // If the output stopped for good, this wait would run into its limit of 18 timer ticks, about a
  // second, and the status would not be 0.
  kit_->WaitOutputDrained(*port, 18);
  EXPECT_EQ(kit_->status(), 0);
  Run(10);
  EXPECT_EQ(Line(1).Sent(), text);
}

TEST_F(UartTest, CtsLowHoldsOutputAndItsRiseStartsSendingAgain) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  UseDoorFlow(*port);
  Line(1).SetCts(false);
  // Gives the port time to see CTS fall before anything is written.
  Run(5);
  kit_->WriteString(*port, "held back");
  Run(100);
  EXPECT_EQ(Line(1).Sent(), "");
  EXPECT_EQ(kit_->OutputCount(*port), 9);
  EXPECT_TRUE(port->transmit_blocked());
  // Nothing else happens to the port after the write, so the rise of CTS must itself set the
  // transmitter going.
  Line(1).SetCts(true);
  Run(100);
  EXPECT_EQ(Line(1).Sent(), "held back");
  EXPECT_EQ(kit_->OutputCount(*port), 0);
  EXPECT_FALSE(port->transmit_blocked());
}

TEST_F(UartTest, CtsDroppingHalfwayHoldsTheRest) {
  ComPort* port = Open(0, 2400);
  ASSERT_NE(port, nullptr);
  UseDoorFlow(*port);
  kit_->WriteString(*port, std::string(100, 'c'));
  Run(100);  // about 24 characters out
  Line(1).SetCts(false);
  // Without flow control the remaining characters would need about 320 ms, so a full second shows
  // that they are really held.
  Run(1000);
  size_t sent = Line(1).Sent().size();
  EXPECT_GT(sent, 10u);
  EXPECT_LT(sent, 40u);
  // Sent and still queued must add up to 100: nothing is lost or doubled at the moment CTS falls.
  EXPECT_EQ(kit_->OutputCount(*port), 100 - sent);
  Line(1).SetCts(true);
  kit_->WaitOutputDrained(*port, 182);
  EXPECT_EQ(kit_->status(), 0);
  Run(10);
  EXPECT_EQ(Line(1).Sent(), std::string(100, 'c'));
}

// CTS stays low so that the ring of 10 cannot drain between the checks. With five places free, a
// string of ten is refused whole without the option and cut to "abcde" with it.
TEST_F(UartTest, WriteStringRefusesWhatDoesNotFitUnlessAskedToWritePart) {
  ComPort* port = Open(0, 115200, 4096, 10);
  ASSERT_NE(port, nullptr);
  UseDoorFlow(*port);
  Line(1).SetCts(false);
  Run(5);
  kit_->ClearPortOption(*port, option::kWritePartial);  // the default word has it set
  kit_->WriteString(*port, "12345");
  ASSERT_EQ(kit_->OutputFree(*port), 5);
  kit_->WriteString(*port, "abcdefghij");
  EXPECT_EQ(kit_->status(), 12921);
  EXPECT_EQ(kit_->OutputCount(*port), 5);  // nothing sent
  kit_->SetPortOption(*port, option::kWritePartial);
  kit_->WriteString(*port, "abcdefghij");
  EXPECT_EQ(kit_->status(), 12921);
  EXPECT_EQ(kit_->OutputCount(*port), 10);  // five of them went in
  Line(1).SetCts(true);
  kit_->WaitOutputDrained(*port, 18);
  Run(10);
  EXPECT_EQ(Line(1).Sent(), "12345abcde");
}

// Status 12921 comes both for a block refused whole and for one cut short, so a caller must go by
// the count returned, 0 or 10 here.
TEST_F(UartTest, WriteBlockIsRefusedWholeOrWrittenAsFarAsItFits) {
  ComPort* port = Open(0, 115200, 4096, 10);
  ASSERT_NE(port, nullptr);
  UseDoorFlow(*port);
  Line(1).SetCts(false);
  Run(5);
  const uint8_t data[] = "0123456789AB";
  kit_->ClearPortOption(*port, option::kWritePartial);
  EXPECT_EQ(kit_->WriteBlock(*port, data, 12), 0u);
  EXPECT_EQ(kit_->status(), 12921);
  kit_->SetPortOption(*port, option::kWritePartial);
  EXPECT_EQ(kit_->WriteBlock(*port, data, 12), 10u);
  EXPECT_EQ(kit_->status(), 12921);
}

TEST_F(UartTest, WriteBlockFastCopiesWhatFitsAcrossTheRingEnd) {
  ComPort* port = Open(0, 115200, 4096, 100);
  ASSERT_NE(port, nullptr);
  std::string data;
  for (int i = 0; i < 250; ++i) data += static_cast<char>('A' + i % 26);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t offset = 0;
  // About 34 characters leave in each 3 ms, so later copies fill places freed behind the read
  // position and wrap round the ring's end. Unlike WriteBlock, a short copy is no error here: the
  // status stays 0 and the caller resumes at the returned offset.
  while (offset < data.size()) {
    offset += kit_->WriteBlockFast(*port, bytes + offset, data.size() - offset);
    EXPECT_EQ(kit_->status(), 0);
    Run(3);
  }
  kit_->WaitOutputDrained(*port, 18);
  EXPECT_EQ(kit_->status(), 0);
  EXPECT_EQ(Line(1).Sent(), data);
}

TEST_F(UartTest, WaitOutputDrainedLetsTimePassAndGivesUpAtItsLimit) {
  ComPort* port = Open(0, 2400);
  ASSERT_NE(port, nullptr);
  kit_->WriteString(*port, std::string(1000, 'd'));  // about 4.2 seconds
  int64_t start = clock_.MonotonicMs();
  // Limits are in timer ticks of about 55 ms: 18 make roughly one second and 1092 one minute. The
  // wait moves the virtual clock itself, so no Run is needed.
  kit_->WaitOutputDrained(*port, 18);
  EXPECT_EQ(kit_->status(), 12923);
  EXPECT_NEAR(clock_.MonotonicMs() - start, 1000, 120);
  kit_->WaitOutputDrained(*port, 1092);
  EXPECT_EQ(kit_->status(), 0);
  // The second wait ends when the ring is empty, not at its limit: 1000 characters at 240 a second
  // take 4167 ms from the start.
  EXPECT_NEAR(clock_.MonotonicMs() - start, 4167, 120);
  Run(10);  // the last two leave the chip
  EXPECT_EQ(Line(1).Sent().size(), 1000u);

  kit_->WriteString(*port, "more");
  // The abort check ends the wait with its own code, 2926, while output is still queued.
  kit_->SetAbortCheck(*port, [] { return true; });
  port->set_plain_status(true);
  kit_->WaitOutputDrained(*port, 1092);
  EXPECT_EQ(kit_->status(), 2926);
}

TEST_F(UartTest, WaitOutputRoom) {
  ComPort* port = Open(0, 2400, 4096, 100);
  ASSERT_NE(port, nullptr);
  kit_->WriteString(*port, std::string(100, 'o'));
  EXPECT_TRUE(kit_->WaitOutputRoom(*port, 50, 1092));
  EXPECT_GE(kit_->OutputFree(*port), 50);
  // A ring of 100 can never have 101 places free, so the wait must end at its limit of 9 ticks,
  // about half a second. It gives 2923 although plain status is off, where WaitOutputDrained gave
  // 12923.
  EXPECT_FALSE(kit_->WaitOutputRoom(*port, 101, 9));
  EXPECT_EQ(kit_->status(), 2923);
}

TEST_F(UartTest, ClearingHardwareFlowLetsHeldOutputAndTheRemoteSenderGo) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  UseDoorFlow(*port);
  Line(1).SetCts(false);
  Line(1).Deliver(std::string(1800, 'i'));
  Run(300);
  kit_->WriteString(*port, "out");
  Run(10);
  ASSERT_FALSE(Line(1).rts());
  ASSERT_EQ(Line(1).Sent(), "");
  // CTS is still low and the 1800 characters are still unread, so neither line event nor reading
  // can release anything: this call alone must raise RTS and restart the output.
  kit_->ClearHardwareFlow(*port);
  Run(10);
  EXPECT_TRUE(Line(1).rts());
  EXPECT_EQ(Line(1).Sent(), "out");
}

TEST_F(UartTest, ClearInputAndClearOutput) {
  ComPort* port = Open(0, 300);
  ASSERT_NE(port, nullptr);
  Line(1).Deliver("abc");
  Run(200);
  kit_->WriteString(*port, "0123456789");
  kit_->ClearInput(*port);
  kit_->ClearOutput(*port);
  EXPECT_EQ(kit_->InputCount(*port), 0);
  EXPECT_EQ(kit_->OutputCount(*port), 0);
  // At 300 bps a second is enough for 30 characters, so all ten would have gone out had the ring
  // not been emptied.
  Run(1000);
  EXPECT_LE(Line(1).Sent().size(), 3u);  // what was already in the chip or on the wire
}

TEST_F(UartTest, ModemStatusChangesAreGatheredUntilTaken) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  // Takes away any changes gathered so far, so that the next call shows only the DCD drop.
  kit_->TakeModemStatus(*port, modem_status::kKeepLevels);
  Line(1).SetDcd(false);
  Run(5);
  uint8_t status = kit_->TakeModemStatus(*port, modem_status::kKeepLevels);
  EXPECT_EQ(status & modem_status::kDcd, 0);
  EXPECT_NE(status & modem_status::kDeltaDcd, 0);
  // Taking the status clears the change bits in the low four, so the same drop is not reported
  // twice.
  EXPECT_EQ(kit_->TakeModemStatus(*port, modem_status::kKeepLevels) & 0x0F, 0);
  Line(1).SetDcd(true);
  Run(5);
  EXPECT_NE(kit_->TakeModemStatus(*port, modem_status::kKeepLevels) & modem_status::kDcd, 0);
}

TEST_F(UartTest, SendBreakSignal) {
  ComPort* port = Open(0, 9600);
  ASSERT_NE(port, nullptr);
  kit_->SendBreakSignal(*port);
  Run(10);
  EXPECT_EQ(Line(1).breaks_sent(), 1);
  // A break bit left set would hold the line in the break state and block all later output.
  EXPECT_EQ(pc_->In(kCom1 + uart::kLineControl) & uart::kLcrBreak, 0);
}

// ---- Interrupt controllers ----

TEST_F(UartTest, Irq10UnmasksBothControllersAndIsAcknowledgedAtBoth) {
  pc::MachineDescription description = pc::MachineDescription::Default();
  description.uarts[1].irq = 10;
  Build(description);
  // A base of 0 leaves the table's address as it is, so the port still opens on Line(2). IRQs 8 to
  // 15 start at vector 0x70, which puts IRQ 10 at 0x72.
  kit_->OverridePortTable(1, 0, 10, 0x72);
  ComPort* port = Open(1);
  ASSERT_NE(port, nullptr);
  EXPECT_NE(port->options() & option::kSecondController, 0);
  // IRQ 10 is bit 2 of the second controller (10 - 8). Bit 2 of the first one is the cascade input
  // and must be open as well, or no interrupt of the second would get through.
  EXPECT_EQ(pc_->In(0xA1) & 0x04, 0);
  EXPECT_EQ(pc_->In(0x21) & 0x04, 0);
  EXPECT_EQ(pc_->GetVector(0x72).address, UartLayer::HandlerAddress(1));

  bus_->Clear();
  Line(2).Deliver("z");
  Run(5);
  EXPECT_EQ(ReadAll(*port), "z");
  std::vector<testing::RecordingMachine::Write> acknowledgements;
  for (const auto& write : bus_->writes()) {
    if (write.port == 0x20 || write.port == 0xA0) acknowledgements.push_back(write);
  }
  // One received character gives one interrupt, acknowledged first at the second controller and
  // then at the first.
  EXPECT_EQ(acknowledgements,
            (std::vector<testing::RecordingMachine::Write>{{0xA0, 0x20}, {0x20, 0x20}}));
  kit_->ClosePort(port);
  EXPECT_NE(pc_->In(0xA1) & 0x04, 0);
}

// ---- COM3 and COM4 ----

TEST_F(UartTest, MachineTypeChoosesTheCom3AndCom4Defaults) {
  struct Case {
    uint8_t machine_type;
    uint16_t com3_base;
  };
  // The PS/2 address has no chip in the default machine, so that open fails and only the table
  // entry shows the choice. Letting the kit decide gives the AT address on this machine.
  for (Case c : {Case{uart_machine::kPs2, 0x3220}, Case{uart_machine::kAt, 0x3E8},
                 Case{uart_machine::kDecide, 0x3E8}}) {
    Build(pc::MachineDescription::Default());
    kit_->uart().set_machine_type(c.machine_type);
    kit_->OverridePortTable(2, 0x1234, 0, 0);  // the rule replaces it at open
    ComPort* port = Open(2);
    EXPECT_EQ(kit_->uart().port_table_entry(2).base, c.com3_base) << int(c.machine_type);
    EXPECT_EQ(port != nullptr, c.com3_base == 0x3E8);
  }
  Build(pc::MachineDescription::Default());
  kit_->uart().set_machine_type(uart_machine::kKeepTable);
  kit_->OverridePortTable(3, 0x2F8, 3, 0x0B);  // an override the open uses as it is
  ComPort* port = Open(3);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(kit_->GetUartBase(*port), kCom2);
}

struct ModelCase {
  uint8_t bios_model;
  uint8_t config_model, submodel;
  bool ps2;
};

// The case as "FC_F8_04": the BIOS model byte, then the configuration's model and submodel.
std::string ModelName(const ModelCase& c) {
  // Three two-digit bytes, two underscores and the final zero take 9 of the 16 characters.
  char name[16];
  std::snprintf(name, sizeof name, "%02X_%02X_%02X", c.bios_model, c.config_model, c.submodel);
  return name;
}

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << "models " << ModelName(c) << (c.ps2 ? ", a PS/2" : ", no PS/2");
}

class UartMachineTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(UartMachineTest, Ps2ClassFromTheModelAndSystemConfiguration) {
  const ModelCase& c = GetParam();
  testing::FakeMachine machine;
  platform::VirtualClock clock;
  machine.set_model(c.bios_model);
  bool asked = false;
  // Answers INT 15h function C0h, which returns the address of the system configuration table in
  // ES:BX. The table starts with a two-byte length, so the model is at E6F5h + 2 = E6F7h and the
  // submodel right behind it.
  machine.SetVector(0x15, {0x1515, [&](pc::Registers& r) {
                             asked = true;
                             ASSERT_EQ(r.ah(), 0xC0);
                             r.set_ah(0);
                             r.es = 0xF000;
                             r.bx = 0xE6F5;
                           }});
  machine.Poke(0xF000, 0xE6F7, c.config_model);
  machine.Poke(0xF000, 0xE6F8, c.submodel);
  CommKit kit(machine, clock);
  EXPECT_EQ(kit.uart().MachineIsPs2Class(), c.ps2);
  // Models above 0xFC are not asked and count as no PS/2, even when the table would say otherwise,
  // as in the 0xFE case.
  EXPECT_EQ(asked, c.bios_model <= 0xFC);
}

// The BIOS model byte alone does not settle it: with 0xFC the answer turns on the table, and there
// on the submodel too, since F8h with 00h is a PS/2 and with 80h is not.
INSTANTIATE_TEST_SUITE_P(Models, UartMachineTest,
                         ::testing::Values(ModelCase{0xFE, 0xF8, 0x00, false},  // not asked
                                           ModelCase{0xFC, 0xFC, 0x01, false},  // an AT
                                           ModelCase{0xFC, 0xFC, 0x04, true},
                                           ModelCase{0xFC, 0xF8, 0x00, true},
                                           ModelCase{0xFC, 0xF8, 0x80, false},
                                           ModelCase{0xFA, 0xFA, 0x00, true}),
                         [](const auto& info) { return ModelName(info.param); });

// The test keeps no port pointers, so CloseAllPorts has to find both ports through the registry
// and restore the vectors of IRQ 4 and IRQ 3.
TEST_F(UartTest, TheExitCleanupClosesUartPortsAndPutsVectorsBack) {
  uint32_t com1_vector = pc_->GetVector(0x0C).address;
  uint32_t com2_vector = pc_->GetVector(0x0B).address;
  ASSERT_NE(Open(0), nullptr);
  ASSERT_NE(Open(1), nullptr);
  kit_->CloseAllPorts();
  EXPECT_EQ(pc_->GetVector(0x0C).address, com1_vector);
  EXPECT_EQ(pc_->GetVector(0x0B).address, com2_vector);
  EXPECT_EQ(kit_->registry().At(1), nullptr);
  EXPECT_EQ(kit_->registry().At(2), nullptr);
}

}  // namespace
}  // namespace comm
