/*
 * Runs the layer through the kit against a fake machine, where a table keyed by function number
 * plays the driver. A test opens a port on the default answers, replaces the entry it is about,
 * makes the request, and then checks the recorded calls, the kit's status and the port record.
 * Parameterized suites cover the line setting codes and the receive errors. Expected registers and
 * status codes are written as plain numbers, so a changed constant in the layer shows up here.
 */
#include "comm/digi.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "comm/comm_kit.h"
#include "comm/fake_machine.h"
#include "platform/clock.h"
#include "platform/test_case_name.h"

namespace comm {
namespace {

using pc::Registers;

class DigiTest : public ::testing::Test {
 protected:
  DigiTest() {
    kit_.InstallDigiLayer();
    // Changing CX is what tells the open that the port is known; with AX 0 the call has not failed
    // either.
    replies_[0x06] = [](Registers& r) {
      r.ax = 0;
      r.cx = 0x0001;
    };
    // DX comes back as sent, with the port number in DL and 0 in DH, so the layer accepts BX as a
    // size. The fields are read at call time, so a test can change them after construction.
    replies_[0x1B] = [this](Registers& r) {
      r.bx = r.al() == 0 ? output_size_ : input_size_;
      r.flags = flags_;
    };
    // AH 60h becomes the line status image and AL B0h the modem status image.
    replies_[0x04] = [](Registers& r) { r.ax = 0x60B0; };
    replies_[0x03] = [this](Registers& r) { r.ax = status_ax_; };
    machine_.set_driver([this](Registers& r) {
      auto reply = replies_.find(r.ah());
      // A function without an entry returns its registers untouched. AH is then still the function
      // number, which for the functions used here is neither FFh nor has bit 7 set, so the layer
      // takes the call as accepted.
      if (reply != replies_.end()) reply->second(r);
    });
  }

  // The buffer sizes asked for, 4096 each, differ from both of the driver's, so a record that took
  // them from the caller would be noticed. Returns nullptr when the open fails.
  ComPort* Open(uint8_t port_number = 5, uint16_t options = option::kDefault) {
    ComPort* port = nullptr;
    kit_.OpenPort(port, port_number, 19200, Parity::kNone, 8, 1, 4096, 4096, options);
    return port;
  }

  // The calls with function ah, in order.
  std::vector<Registers> CallsOf(uint8_t ah) {
    std::vector<Registers> found;
    for (const Registers& r : machine_.calls()) {
      if (r.ah() == ah) found.push_back(r);
    }
    return found;
  }

  // Needs at least one recorded call, so it must not directly follow ClearCalls.
  const Registers& LastCall() { return machine_.calls().back(); }

  // The driver's answers outlive the kit, which closes its ports through them at the end.
  std::map<uint8_t, testing::FakeMachine::Driver> replies_;
  // The two sizes differ so that swapped buffers show, and the smaller one, 2048, is what limits
  // the flow marks in the tests below.
  uint16_t output_size_ = 2048;
  uint16_t input_size_ = 8192;
  uint16_t flags_ = 0;
  uint16_t status_ax_ = 0x60B0;
  testing::FakeMachine machine_;
  platform::VirtualClock clock_;
  // Stays below machine_ and clock_, from which it is built: members are constructed in this order
  // and destroyed in reverse.
  CommKit kit_{machine_, clock_};
};

TEST_F(DigiTest, OpenQueriesThePortReadsTheBufferSizesAndSetsTheLine) {
  ComPort* port = Open(5, 0x0033);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(kit_.status(), 0);
  std::vector<uint8_t> functions;
  for (const Registers& r : machine_.calls()) functions.push_back(r.ah());
  EXPECT_EQ(functions, (std::vector<uint8_t>{0x06, 0x1B, 0x1B, 0x20, 0x04}));
  const Registers& query = machine_.calls()[0];
  EXPECT_EQ(query.al(), 0x01);
  // The machine records registers as they were sent: the answer has set CX to 0001h, yet the probe
  // value is seen here.
  EXPECT_EQ(query.cx, 0x00FF);
  EXPECT_EQ(query.dx, 5);
  EXPECT_EQ(machine_.calls()[1].al(), 0x00);  // output buffer first
  EXPECT_EQ(machine_.calls()[2].al(), 0x01);
  EXPECT_EQ(machine_.calls()[3].al(), 0);  // flags top bit clear
  // These are the driver's sizes, not the 4096 passed to OpenPort.
  EXPECT_EQ(port->output().size(), 2048);
  EXPECT_EQ(port->input().size(), 8192);
  EXPECT_EQ(port->options(), 0x0033);  // the caller's option word
  const Registers& line = machine_.calls()[4];
  EXPECT_EQ(line.al(), 0x00);
  EXPECT_EQ(line.bh(), 0);  // no parity
  EXPECT_EQ(line.bl(), 0);  // 1 stop bit
  EXPECT_EQ(line.ch(), 3);  // 8 data bits
  EXPECT_EQ(line.cl(), 8);  // 19200
  EXPECT_EQ(port->line_status_image(), 0x60);
  EXPECT_EQ(port->modem_status_image(), 0xB0);
}

TEST_F(DigiTest, OpenOfAPortTheDriverDoesNotKnow) {
  replies_[0x06] = [](Registers&) {};  // CX unchanged
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(kit_.status(), 8900);
  replies_[0x06] = [](Registers& r) {
    r.set_ah(0xFF);
    // CX has to differ from the probe, or the open would stop at the bad port number before
    // looking at AH.
    r.cx = 0;
  };
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(kit_.status(), 2960);
}

TEST_F(DigiTest, BufferSizesStayUnknownWhenTheDriverSaysSoAndTheTopFlagSelectsMode1) {
  replies_[0x1B] = [](Registers& r) {
    // DH = FFh says that no size is known, so the 10 in BX must not reach the record.
    r.dx = 0xFF00;
    r.bx = 10;
    r.flags = 0x8000;
  };
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->output().size(), 0xFFFF);
  EXPECT_EQ(port->input().size(), 0xFFFF);
  EXPECT_EQ(CallsOf(0x20).at(0).al(), 1);
}

TEST_F(DigiTest, OptionFlowOffAtOpenSwitchesTheDriversFlowControlOff) {
  ASSERT_NE(Open(5, option::kDefault | option::kDigiFlowOffAtOpen), nullptr);
  ASSERT_EQ(CallsOf(0x1E).size(), 1u);
  EXPECT_EQ(CallsOf(0x1E)[0].bx, 0);
}

TEST_F(DigiTest, AFailedLineSettingFailsTheOpen) {
  replies_[0x04] = [](Registers& r) { r.set_ah(0xFF); };
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(kit_.status(), 12960);
  // The record was already registered when the line setting failed, so the open has to take it out
  // of the registry again.
  EXPECT_EQ(kit_.registry().At(1), nullptr);
}

struct LineCase {
  int32_t baud;
  Parity parity;
  uint8_t data_bits;
  uint8_t stop_bits;
  CommStatus status;
  uint16_t bx, cx;  // when status is 0
};

// The parity value indexes the letters, so the string must follow the order of the enum: 0 is N, 1
// is O, 2 is E.
std::string FormatName(const LineCase& c) {
  return platform::test_case::LineFormat(c.baud, c.data_bits, "NOEMS"[int(c.parity)], c.stop_bits);
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// of a failed case.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << FormatName(c) << ", status " << c.status << std::hex << std::showbase << ", bx " << c.bx
      << ", cx " << c.cx << std::dec << std::noshowbase;
}

class DigiLineTest : public DigiTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DigiLineTest, LineSettingsInRegisters) {
  const LineCase& c = GetParam();
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  // Drops the calls of the open, which has itself made a function 04h call.
  machine_.ClearCalls();
  kit_.SetLineParams(*port, c.baud, c.parity, c.data_bits, c.stop_bits);
  EXPECT_EQ(kit_.status(), c.status);
  // Bad settings are refused before the driver is called, so no call may be recorded.
  if (c.status != 0) {
    EXPECT_TRUE(machine_.calls().empty());
    return;
  }
  ASSERT_EQ(machine_.calls().size(), 1u);
  EXPECT_EQ(LastCall().ax, 0x0400);
  EXPECT_EQ(LastCall().bx, c.bx);
  EXPECT_EQ(LastCall().cx, c.cx);
  EXPECT_EQ(port->baud(), c.baud == 0 ? 19200 : c.baud);
}

// In the 115200 case odd parity and 2 stop bits give BX 0101h, and 8 data bits with rate code 12
// give CX 030Ch. 110 baud is not in the rate table, and mark parity is not among the three that
// the layer passes on.
INSTANTIATE_TEST_SUITE_P(Codes, DigiLineTest,
                         ::testing::Values(LineCase{9600, Parity::kNone, 8, 1, 0, 0x0000, 0x0307},
                                           LineCase{0, Parity::kEven, 7, 1, 0, 0x0200,
                                                    0x0208},  // keeps 19200
                                           LineCase{115200, Parity::kOdd, 8, 2, 0, 0x0101, 0x030C},
                                           LineCase{57600, Parity::kNone, 5, 1, 0, 0x0000, 0x000A},
                                           LineCase{110, Parity::kNone, 8, 1, 8903, 0, 0},
                                           LineCase{9600, Parity::kMark, 8, 1, 8904, 0, 0}),
                         [](const auto& info) { return FormatName(info.param); });

TEST_F(DigiTest, GetLineParamsFromTheDriver) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  replies_[0x0C] = [](Registers& r) {
    r.ax = 0;
    // BH 2 is even parity and BL 1 means 2 stop bits; in CX below, CH 2 means 7 data bits and CL 9
    // is 38400.
    r.bx = 0x0201;
    r.cx = 0x0209;
  };
  LineParams line = kit_.GetLineParams(*port, true);
  EXPECT_EQ(LastCall().ah(), 0x0C);
  EXPECT_EQ(line.parity, Parity::kEven);
  EXPECT_EQ(line.stop_bits, 2);
  EXPECT_EQ(line.data_bits, 7);
  EXPECT_EQ(line.baud, 38400);
  replies_[0x0C] = [](Registers& r) { r.set_ah(0xFF); };
  kit_.GetLineParams(*port, true);
  EXPECT_EQ(kit_.status(), 12960);
}

TEST_F(DigiTest, ModemLinesAndBreak) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  kit_.SetModemLines(*port, true, false);
  EXPECT_EQ(LastCall().ax, 0x0501);
  EXPECT_EQ(LastCall().bl(), 0x01);
  kit_.SetRtsLine(*port, true);  // keeps DTR from the image
  EXPECT_EQ(LastCall().bl(), 0x03);
  replies_[0x05] = [](Registers& r) {
    r.ax = 0;
    r.bx = 0x0002;
  };
  // Both start as the opposite of what the driver is about to answer, so an output left unwritten
  // fails the test.
  bool dtr = true, rts = false;
  kit_.GetModemLines(*port, dtr, rts);
  EXPECT_EQ(LastCall().al(), 0x00);
  EXPECT_FALSE(dtr);
  EXPECT_TRUE(rts);
  kit_.SendBreakSignal(*port);
  EXPECT_EQ(LastCall().ax, 0x0700);
  EXPECT_EQ(kit_.status(), 0);
}

struct ReceiveCase {
  const char* name;
  uint16_t receive_ax;
  uint8_t expected_char;
  CommStatus expected_status;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) {
  *os << c.name << std::hex << std::showbase << ": ax " << c.receive_ax << ", char "
      << int(c.expected_char) << std::dec << std::noshowbase << ", status " << c.expected_status;
}

class DigiReceiveTest : public DigiTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(DigiReceiveTest, ReadChar) {
  const ReceiveCase& c = GetParam();
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  replies_[0x02] = [&c](Registers& r) { r.ax = c.receive_ax; };
  EXPECT_EQ(kit_.ReadChar(*port), c.expected_char);
  EXPECT_EQ(kit_.status(), c.expected_status);
  EXPECT_EQ(LastCall().ah(), 0x02);
}

// AH is the high byte of each answer and the character the low one. In the last case 0Eh sets the
// overrun, parity and framing bits together, and only the overrun may be reported.
INSTANTIATE_TEST_SUITE_P(Codes, DigiReceiveTest,
                         ::testing::Values(ReceiveCase{"character", 0x0041, 'A', 0},
                                           ReceiveCase{"nothing", 0x8000, 0xFF, 12922},
                                           ReceiveCase{"overrun", 0x0242, 'B', 12901},
                                           ReceiveCase{"parity", 0x0443, 'C', 12902},
                                           ReceiveCase{"framing", 0x0844, 'D', 12903},
                                           ReceiveCase{"overrun_first", 0x0E45, 'E', 12901}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigiTest, WriteCharCodes) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  // Bit 7 of 60h is clear, so the character counts as sent.
  replies_[0x01] = [](Registers& r) { r.set_ah(0x60); };
  kit_.WriteChar(*port, 'z');
  EXPECT_EQ(LastCall().al(), 'z');
  EXPECT_EQ(kit_.status(), 0);
  replies_[0x01] = [](Registers& r) { r.set_ah(0x80); };
  kit_.WriteChar(*port, 'z');
  EXPECT_EQ(kit_.status(), 12921);
  // FFh has the not-sent bit as well, so 12960 instead of 12921 shows that failure is tested
  // first.
  replies_[0x01] = [](Registers& r) { r.set_ah(0xFF); };
  kit_.WriteChar(*port, 'z');
  EXPECT_EQ(kit_.status(), 12960);
}

TEST_F(DigiTest, ReadinessComesFromTheStatusCall) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  // AH 41h holds both bits, 40h for an empty transmitter and 01h for waiting data; the 20h used
  // further down has neither.
  status_ax_ = 0x4100;
  EXPECT_TRUE(kit_.InputReady(*port));
  EXPECT_TRUE(kit_.OutputReady(*port));  // bit 6 here, not bit 5
  status_ax_ = 0x2000;
  EXPECT_FALSE(kit_.InputReady(*port));
  EXPECT_FALSE(kit_.OutputReady(*port));
}

TEST_F(DigiTest, SetDigiFlowProgramsMarksThenLines) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  machine_.ClearCalls();
  // 1800 is below both buffer sizes, 2048 and 8192, so the marks are accepted.
  kit_.digi().SetDigiFlow(*port, 1800, 200, 0x0A);
  EXPECT_EQ(kit_.status(), 0);
  ASSERT_EQ(machine_.calls().size(), 3u);
  EXPECT_EQ(machine_.calls()[0].ax, 0x1C02);
  EXPECT_EQ(machine_.calls()[0].bx, 1800);
  EXPECT_EQ(machine_.calls()[1].ax, 0x1C01);
  EXPECT_EQ(machine_.calls()[1].bx, 200);
  EXPECT_EQ(machine_.calls()[2].ah(), 0x1E);
  EXPECT_EQ(machine_.calls()[2].bx, 0x0012);  // RTS, and CTS as the driver's 10h
  EXPECT_TRUE(port->driver_flow_on());

  kit_.digi().SetDigiFlow(*port, 1800, 200, 0x05);
  EXPECT_EQ(LastCall().bx, 0x0021);  // DTR, and DSR as 20h

  // Flow control is on from the calls above, so the refused call has to clear the record's flag
  // and not merely leave it.
  replies_[0x1E] = [](Registers& r) { r.set_ah(0xFF); };
  kit_.digi().SetDigiFlow(*port, 1800, 200, 0x0A);
  EXPECT_EQ(kit_.status(), 12960);
  EXPECT_FALSE(port->driver_flow_on());
}

TEST_F(DigiTest, SetDigiFlowRefusesBadArgumentsWithoutCallingTheDriver) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  machine_.ClearCalls();
  struct Bad {
    uint16_t high, low;
    uint8_t options;
  };
  // In turn: an option bit beyond 0Fh, a low mark equal to the high one, and a high mark equal to
  // the output size, which the larger input buffer alone would allow.
  for (Bad bad : {Bad{1800, 200, 16}, Bad{200, 200, 0x0A}, Bad{2048, 200, 0x0A}}) {
    kit_.digi().SetDigiFlow(*port, bad.high, bad.low, bad.options);
    EXPECT_EQ(kit_.status(), 18904) << bad.high << " " << bad.low << " " << int(bad.options);
  }
  EXPECT_TRUE(machine_.calls().empty());
}

TEST_F(DigiTest, ClearDigiFlowAndTakeDigiModemStatus) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  kit_.digi().SetDigiFlow(*port, 1800, 200, 0x0A);
  kit_.digi().ClearDigiFlow(*port);
  EXPECT_EQ(LastCall().ah(), 0x1E);
  EXPECT_EQ(LastCall().bl(), 0);
  EXPECT_FALSE(port->driver_flow_on());

  status_ax_ = 0x609B;  // carrier, CTS, and the change bits 0Bh
  EXPECT_EQ(kit_.digi().TakeDigiModemStatus(*port, modem_status::kKeepLevels), 0x9B);
  EXPECT_EQ(LastCall().ah(), 0x03);
  EXPECT_EQ(port->modem_status_image(), 0x90);
}

TEST_F(DigiTest, CloseLeavesTheDriversPortAsItIs) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  machine_.ClearCalls();
  kit_.ClosePort(port);
  EXPECT_EQ(port, nullptr);
  // Closing releases the record and makes no driver call, so line, modem lines and flow control
  // stay as they were.
  EXPECT_TRUE(machine_.calls().empty());
  EXPECT_EQ(kit_.registry().At(1), nullptr);
}

TEST_F(DigiTest, WriteBlockStopsAtTheFirstCharacterTheDriverRefuses) {
  ComPort* port = Open();
  ASSERT_NE(port, nullptr);
  for (const std::pair<uint8_t, CommStatus>& answer :
       {std::pair<uint8_t, CommStatus>{0x80, 12921}, {0xFF, 12960}}) {
    const uint8_t refusal = answer.first;
    const CommStatus code = answer.second;
    std::string sent;
    // The answer refers to sent, which is new in each pass, so it has to be installed again each
    // time.
    replies_[0x01] = [&sent, refusal](Registers& r) {
      sent += static_cast<char>(r.al());
      // Only the second character is refused, so a layer that went on would send 'x' and show up
      // in sent.
      r.set_ah(sent.size() == 2 ? refusal : 0x60);
    };
    const uint8_t block[] = {'v', 'w', 'x'};
    // Two calls were made, but the refused character does not count as written.
    EXPECT_EQ(kit_.WriteBlock(*port, block, sizeof(block)), 1u);
    EXPECT_EQ(kit_.status(), code);
    EXPECT_EQ(sent, "vw") << "nothing is offered after the refused character";
  }
}

}  // namespace
}  // namespace comm
