/*
 * Runs the FOSSIL layer through the kit against a scripted interrupt 14h. The fixture maps each
 * function number to a reply, and the fake machine records the registers before the reply changes
 * them, so tests can check both what was sent and how the answer was read. Tests change a reply or
 * status_ax_ after opening a port, because opening itself needs the initialise and set-line
 * replies. Status numbers are written out as literals, which pins the values callers see.
 */
#include "comm/fossil.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "comm/comm_kit.h"
#include "comm/fake_machine.h"
#include "platform/clock.h"
#include "platform/test_case_name.h"

namespace comm {
namespace {

using pc::Registers;

// A FOSSIL driver that answers as the test says, per function.
class FossilTest : public ::testing::Test {
 protected:
  // Sets up a working driver: initialise returns the signature, set-line and status return
  // plausible status words. A function without an entry returns with its registers unchanged,
  // which the layer sees as no answer for functions 00h and 04h.
  FossilTest() {
    kit_.InstallFossilLayer();
    replies_[0x04] = [](Registers& r) { r.ax = 0x1954; };
    replies_[0x00] = [](Registers& r) { r.ax = 0x6030; };
    // Reads status_ax_ at call time, so a test can change the status after the port is open.
    replies_[0x03] = [this](Registers& r) { r.ax = status_ax_; };
    machine_.set_driver([this](Registers& r) {
      auto reply = replies_.find(r.ah());
      if (reply != replies_.end()) reply->second(r);
    });
  }

  // Asks for 4096-byte buffers and option word 0, neither of which this layer honours; the first
  // test checks that.
  ComPort* Open(uint8_t port_number = 1) {
    ComPort* port = nullptr;
    kit_.OpenPort(port, port_number, 2400, Parity::kNone, 8, 1, 4096, 4096, 0);
    return port;
  }

  // Needs at least one recorded call, and the reference is good only until the next call or
  // ClearCalls.
  const Registers& LastCall() { return machine_.calls().back(); }

  // The driver's answers outlive the kit, which closes its ports through them at the end.
  std::map<uint8_t, testing::FakeMachine::Driver> replies_;
  // AH 0x60 says room to send and output empty, with nothing waiting; AL 0x30 is the modem status.
  uint16_t status_ax_ = 0x6030;
  testing::FakeMachine machine_;
  platform::VirtualClock clock_;
  // Built from machine_ and clock_, so it has to be declared after them.
  CommKit kit_{machine_, clock_};
};

TEST_F(FossilTest, OpenInitialisesThenSetsTheLine) {
  ComPort* port = Open(1);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(kit_.status(), 0);
  ASSERT_EQ(machine_.calls().size(), 2u);
  const Registers& init = machine_.calls()[0];
  EXPECT_EQ(init.ah(), 0x04);
  EXPECT_EQ(init.bx, 0);
  EXPECT_EQ(init.dx, 1);
  const Registers& line = machine_.calls()[1];
  EXPECT_EQ(line.ax, 0x00A3);  // 2400 bps, no parity, 1 stop bit, 8 data bits
  EXPECT_EQ(line.dx, 1);
  EXPECT_EQ(port->options(), option::kDefault);  // whatever the caller asked for
  EXPECT_FALSE(port->output_buffered());
  EXPECT_FALSE(port->block_copy_allowed());
  // The kit has no output ring here, so free space reads as 0xFFFF and not as the 4096 asked for.
  EXPECT_EQ(kit_.OutputFree(*port), 0xFFFF);
}

TEST_F(FossilTest, PortsAboveThreeAreRefusedWithoutAskingTheDriver) {
  EXPECT_EQ(Open(4), nullptr);
  EXPECT_EQ(kit_.status(), 8900);
  EXPECT_TRUE(machine_.calls().empty());
}

TEST_F(FossilTest, NoDriverAnswers) {
  // AX then comes back as it was sent, which is not the signature 0x1954.
  replies_.clear();
  EXPECT_EQ(Open(0), nullptr);
  EXPECT_EQ(kit_.status(), 2919);
}

// Initialise has already succeeded when the line setting fails, so the open must give back both
// the driver's port and the registry slot.
TEST_F(FossilTest, ALineTheDriverDoesNotTakeFailsTheOpenAndReleasesThePort) {
  replies_.erase(0x00);  // AX comes back unchanged
  EXPECT_EQ(Open(0), nullptr);
  EXPECT_EQ(kit_.status(), 8900);
  EXPECT_EQ(LastCall().ah(), 0x05);  // deinitialised again
  EXPECT_EQ(kit_.registry().At(1), nullptr);
}

// One line setting and its outcome: a nonzero status means the request must be refused before any
// driver call.
struct LineCase {
  int32_t baud;
  Parity parity;
  uint8_t data_bits;
  uint8_t stop_bits;
  CommStatus status;
  uint8_t al;  // when status is 0
};

std::string FormatName(const LineCase& c) {
  // Indexing the letters relies on Parity counting from 0 in the order none, odd, even, mark,
  // space.
  return platform::test_case::LineFormat(c.baud, c.data_bits, "NOEMS"[int(c.parity)], c.stop_bits);
}

// The byte is cast to int because a stream would print a uint8_t as a character.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << FormatName(c) << ", status " << c.status << std::hex << std::showbase << ", al "
      << int(c.al) << std::dec << std::noshowbase;
}

class FossilLineTest : public FossilTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FossilLineTest, LineSettingsBecomeOneCodeByte) {
  const LineCase& c = GetParam();
  ComPort* port = Open(2);
  ASSERT_NE(port, nullptr);
  // Drops the calls made by the open, so the counts below cover SetLineParams alone.
  machine_.ClearCalls();
  kit_.SetLineParams(*port, c.baud, c.parity, c.data_bits, c.stop_bits);
  EXPECT_EQ(kit_.status(), c.status);
  if (c.status != 0) {
    EXPECT_TRUE(machine_.calls().empty());
    EXPECT_EQ(port->baud(), 2400);  // unchanged
    return;
  }
  ASSERT_EQ(machine_.calls().size(), 1u);
  EXPECT_EQ(LastCall().ah(), 0x00);
  EXPECT_EQ(LastCall().al(), c.al);
  EXPECT_EQ(LastCall().dx, 2);
  EXPECT_EQ(port->baud(), c.baud);
  // The set-line reply 0x6030 is split into AH for the line status and AL for the modem status.
  EXPECT_EQ(port->line_status_image(), 0x60);
  EXPECT_EQ(port->modem_status_image(), 0x30);
}

// The codes add up by field. 38400 even 7/1 is 2 + 24 + 32 = 0x3A; 300 odd 5/2 is 0 + 4 + 8 + 64 =
// 0x4C; 9600 none 8/2 is 3 + 4 + 224 = 0xE7.
INSTANTIATE_TEST_SUITE_P(
    Codes, FossilLineTest,
    ::testing::Values(LineCase{2400, Parity::kNone, 8, 1, 0, 0xA3},
                      LineCase{19200, Parity::kNone, 8, 1, 0, 0x03},  // speed code 0
                      LineCase{38400, Parity::kEven, 7, 1, 0, 0x3A},
                      LineCase{300, Parity::kOdd, 5, 2, 0, 0x4C},
                      LineCase{9600, Parity::kNone, 8, 2, 0, 0xE7},
                      LineCase{57600, Parity::kNone, 8, 1, 8903, 0},
                      LineCase{0, Parity::kNone, 8, 1, 8903, 0},  // no "keep the rate"
                      LineCase{2400, Parity::kMark, 8, 1, 8907, 0},
                      LineCase{2400, Parity::kSpace, 8, 1, 8907, 0}),
    [](const auto& info) { return FormatName(info.param); });

// Scripts both calls a read may make: the status check, then the receive.
struct ReceiveCase {
  const char* name;
  uint8_t status_ah;    // function 03h
  uint16_t receive_ax;  // function 02h
  uint8_t expected_char;
  CommStatus expected_status;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) {
  *os << c.name << std::hex << std::showbase << ": ax " << c.receive_ax << ", status ah "
      << int(c.status_ah) << ", char " << int(c.expected_char) << std::dec << std::noshowbase
      << ", status " << c.expected_status;
}

class FossilReceiveTest : public FossilTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(FossilReceiveTest, ReadChar) {
  const ReceiveCase& c = GetParam();
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  // Set only after the open; the shift puts the status in AH and leaves the modem status 0.
  status_ax_ = c.status_ah << 8;
  replies_[0x02] = [&c](Registers& r) { r.ax = c.receive_ax; };
  EXPECT_EQ(kit_.ReadChar(*port), c.expected_char) << c.name;
  EXPECT_EQ(kit_.status(), c.expected_status) << c.name;
}

// Status 0x61 has the data bit set and 0x60 does not, so "nothing waiting" must give 0xFF although
// the receive reply holds 'A'. AH 0x87 has all three low bits set and is a timeout; AH 0x04 has
// one, so 'B' is still returned along with an error.
INSTANTIATE_TEST_SUITE_P(Codes, FossilReceiveTest,
                         ::testing::Values(ReceiveCase{"character", 0x61, 0x0041, 'A', 0},
                                           ReceiveCase{"nothing waiting", 0x60, 0x0041, 0xFF,
                                                       12922},
                                           ReceiveCase{"timed out", 0x61, 0x8700, 0xFF, 12923},
                                           ReceiveCase{"line error", 0x61, 0x0442, 'B', 12911}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // Test names may hold only letters, digits and underscores.
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// Only the low three bits of AH decide: 0x60 has none of them and succeeds, 0x87 has all three and
// fails.
TEST_F(FossilTest, WriteCharReportsACharacterNotSent) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  replies_[0x01] = [](Registers& r) { r.set_ah(0x60); };
  kit_.WriteChar(*port, 'x');
  EXPECT_EQ(kit_.status(), 0);
  EXPECT_EQ(LastCall().ah(), 0x01);
  EXPECT_EQ(LastCall().al(), 'x');
  replies_[0x01] = [](Registers& r) { r.set_ah(0x87); };
  kit_.WriteChar(*port, 'y');
  EXPECT_EQ(kit_.status(), 12910);
}

// AH 0x21 sets the data and room bits, and AL 0x80 the carrier bit. Both change between the two
// halves, so a layer answering from an old status would fail the second.
TEST_F(FossilTest, StatusCallsAnswerReadinessAndRefreshTheModemStatus) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  status_ax_ = 0x2180;  // data waiting, room to send, carrier
  EXPECT_TRUE(kit_.InputReady(*port));
  EXPECT_TRUE(kit_.OutputReady(*port));
  EXPECT_EQ(LastCall().ah(), 0x03);
  EXPECT_EQ(kit_.TakeModemStatus(*port, modem_status::kKeepLevels) & modem_status::kDcd, 0x80);
  status_ax_ = 0x0008;  // carrier gone, nothing waiting, no room
  EXPECT_FALSE(kit_.InputReady(*port));
  EXPECT_FALSE(kit_.OutputReady(*port));
  EXPECT_EQ(kit_.TakeModemStatus(*port, modem_status::kKeepLevels) & modem_status::kDcd, 0);
}

TEST_F(FossilTest, OperationsTheDriverCannotDoReport18911) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  machine_.ClearCalls();
  kit_.SetModemLines(*port, true, true);
  EXPECT_EQ(kit_.status(), 18911);
  // Both start true, so the check below proves that the failed call clears them.
  bool dtr = true, rts = true;
  kit_.GetModemLines(*port, dtr, rts);
  EXPECT_EQ(kit_.status(), 18911);
  EXPECT_FALSE(dtr || rts);
  kit_.SendBreakSignal(*port);
  EXPECT_EQ(kit_.status(), 18911);
  LineParams read_back = kit_.GetLineParams(*port, true);
  EXPECT_EQ(kit_.status(), 18911);
  EXPECT_EQ(read_back.baud, 0);
  EXPECT_EQ(read_back.data_bits, 5);
  EXPECT_EQ(read_back.stop_bits, 1);
  EXPECT_EQ(kit_.GetLineParams(*port, false).baud, 2400);
  EXPECT_EQ(kit_.status(), 0);
  // Peeking reports no data without asking the driver, which the empty call list at the end
  // confirms.
  EXPECT_EQ(kit_.PeekInput(*port, 1), 0xFF);
  EXPECT_EQ(kit_.status(), 12922);
  EXPECT_TRUE(machine_.calls().empty());
}

TEST_F(FossilTest, CloseDeinitialisesTheDriversPort) {
  ComPort* port = Open(3);
  ASSERT_NE(port, nullptr);
  // Takes the pointer by reference and nulls it, which is what makes the second close below
  // harmless.
  kit_.ClosePort(port);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(LastCall().ah(), 0x05);
  EXPECT_EQ(LastCall().dx, 3);
  EXPECT_EQ(kit_.registry().At(1), nullptr);
  kit_.ClosePort(port);  // nil is accepted
  EXPECT_EQ(kit_.status(), 0);
}

TEST_F(FossilTest, WriteStringGoesCharacterByCharacter) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  std::string sent;
  replies_[0x01] = [&sent](Registers& r) {
    sent += static_cast<char>(r.al());
    r.set_ah(0x60);
  };
  kit_.WriteString(*port, "Hello");
  EXPECT_EQ(sent, "Hello");
  const uint8_t block[] = {1, 2, 3};
  EXPECT_EQ(kit_.WriteBlockFast(*port, block, 3), 3u);  // no block copy: one call each
  // Five characters from the string and three from the block.
  EXPECT_EQ(sent.size(), 8u);
}

// The reply appends the character before choosing its answer, so the refused 'c' shows in sent but
// is not in the returned count: three calls, two characters accepted.
TEST_F(FossilTest, WriteBlockStopsAtTheFirstCharacterTheDriverRefuses) {
  ComPort* port = Open(0);
  ASSERT_NE(port, nullptr);
  std::string sent;
  replies_[0x01] = [&sent](Registers& r) {
    sent += static_cast<char>(r.al());
    r.set_ah(sent.size() == 3 ? 0x87 : 0x60);
  };
  machine_.ClearCalls();
  const uint8_t block[] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(kit_.WriteBlock(*port, block, sizeof(block)), 2u);
  EXPECT_EQ(kit_.status(), 12910);
  EXPECT_EQ(sent, "abc") << "nothing is offered after the refused character";
  EXPECT_EQ(machine_.calls().size(), 3u);
}

}  // namespace
}  // namespace comm
