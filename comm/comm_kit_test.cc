/*
 * Runs CommKit against a fake machine whose interrupt 14h driver answers from a small fixed
 * script. The fixture gives each test its own kit, virtual clock and call log, so no open port or
 * status carries over. A test installs a layer, opens ports through the kit and then checks the
 * status word, the registry slots, the port's own settings or the driver calls that were recorded.
 * Calls made during set-up have to be cleared before the ones under test are counted.
 */
#include "comm/comm_kit.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "comm/fake_machine.h"
#include "platform/clock.h"
#include "platform/exit_chain.h"

namespace comm {
namespace {

using pc::Registers;

// A driver behind interrupt 14h that every port is glad to have: FOSSIL initialise answers
// with the signature, the DigiBoard query changes CX, nothing is ever received.
void AgreeableDriver(Registers& r) {
  // AH selects the driver function. A function not listed leaves the registers as the caller set
  // them.
  switch (r.ah()) {
    case 0x00:
      r.ax = 0x6030;
      break;
    case 0x02:
      r.ax = 0x8000;  // DigiBoard: nothing received
      break;
    // AH is 60h, whose bit 0, the data-ready bit of a FOSSIL status, is clear.
    case 0x03:
      r.ax = 0x6030;  // nothing waiting
      break;
    case 0x04:
      // Only DX 0 to 3 gets the signature 1954h, so FOSSIL opens in these tests have to stay
      // within those four port numbers.
      r.ax = r.dx < 4 ? 0x1954 : 0x60B0;
      break;
    case 0x06:
      r.ax = 0;
      r.cx = 1;
      break;
  }
}

class CommKitTest : public ::testing::Test {
 protected:
  CommKitTest() { machine_.set_driver(AgreeableDriver); }

  // Leaves the FOSSIL layer active for the rest of the test. A failed open shows as nullptr, since
  // the pointer starts out that way.
  ComPort* OpenFossil(uint8_t port_number = 0) {
    kit_.InstallFossilLayer();
    ComPort* port = nullptr;
    kit_.OpenPort(port, port_number, 9600, Parity::kNone, 8, 1, 4096, 4096);
    return port;
  }

  // Counts the calls with this AH in the machine's log; each comparison adds 0 or 1. After
  // ClearCalls only later calls are counted.
  int CallsOf(uint8_t ah) {
    int n = 0;
    for (const Registers& r : machine_.calls()) n += r.ah() == ah;
    return n;
  }

  // The order matters: the kit keeps references to the machine and the clock, so it is built after
  // them and destroyed before them. Its destructor closes ports still open and needs both alive.
  testing::FakeMachine machine_;
  platform::VirtualClock clock_;
  CommKit kit_{machine_, clock_};
};

// Runs the base DeviceLayer's operations through the kit. The first open already sets port to
// nullptr, so ClosePort is tried with a null pointer and the other operations use record directly.
TEST_F(CommKitTest, TheDefaultTableAnswersNoDeviceLayerToEverything) {
  kit_.InstallDefaultLayer();
  ComPort record;
  ComPort* port = &record;
  const std::function<void()> operations[] = {
      [&] { kit_.OpenPort(port, 0, 9600, Parity::kNone, 8, 1, 100, 100); },
      [&] { kit_.OpenPortAsIs(port, 0, 100, 100); },
      [&] { kit_.ClosePort(port); },
      [&] { kit_.SetLineParams(record, 9600, Parity::kNone, 8, 1); },
      [&] { kit_.GetLineParams(record, true); },
      [&] { kit_.SetModemLines(record, true, true); },
      [&] {
        // Left unset on purpose of the call: GetModemLines fills in both, even when there is no
        // layer.
        bool dtr, rts;
        kit_.GetModemLines(record, dtr, rts);
      },
      [&] { EXPECT_EQ(kit_.ReadChar(record), 0xFF); },
      [&] { kit_.PeekInput(record, 1); },
      [&] { kit_.WriteChar(record, 'a'); },
      [&] { kit_.KickTransmitter(record); },
      [&] { EXPECT_FALSE(kit_.InputReady(record)); },
      [&] { EXPECT_FALSE(kit_.OutputReady(record)); },
      [&] { kit_.SendBreakSignal(record); },
      [&] { kit_.layer().ArmPort(record, true); },
      [&] { kit_.layer().DisarmPort(record, true); },
      [&] { kit_.layer().SnapshotUart(record, record.snapshot()); },
      [&] { kit_.layer().RestoreUart(record, record.snapshot()); },
      [&] { kit_.OverridePortTable(0, 0x3F8, 4, 0x0C); },
  };
  int index = 0;
  for (const auto& operation : operations) {
    // Without this reset, the 8905 left by one operation would satisfy the check on the next.
    kit_.set_status(0);
    operation();
    EXPECT_EQ(kit_.status(), 8905) << "operation " << index;
    ++index;
  }
  EXPECT_EQ(port, nullptr);  // the opens leave no port
  // The record asks for plain codes, yet 12922 must come out whole, because the base ReportError
  // does not look at that flag.
  record.set_plain_status(true);
  kit_.ReportError(record, 12922);
  EXPECT_EQ(kit_.status(), 12922);  // only sets the status
}

// Fills all 32 slots by opening the same port number again and again. Slots count from 1, so
// ports[31] sits in slot 32 and ports[4] in slot 5.
TEST_F(CommKitTest, A33rdPortFindsNoSlot) {
  kit_.InstallDigiLayer();
  ComPort* ports[32] = {};
  for (ComPort*& port : ports) {
    kit_.OpenPortAsIs(port, 7, 4096, 4096);
    ASSERT_NE(port, nullptr);
  }
  EXPECT_EQ(ports[31]->registry_slot(), 32);
  ComPort* one_more = nullptr;
  kit_.OpenPortAsIs(one_more, 7, 4096, 4096);
  EXPECT_EQ(one_more, nullptr);
  EXPECT_EQ(kit_.status(), 2900);

  kit_.ClosePort(ports[4]);  // slot 5 comes free and is the lowest
  kit_.OpenPortAsIs(one_more, 7, 4096, 4096);
  ASSERT_NE(one_more, nullptr);
  EXPECT_EQ(one_more->registry_slot(), 5);
}

// The FOSSIL driver is initialised (AH 04h) before the lack of a slot is found, so the failed open
// has to undo it with one deinitialise call (05h). The remainder by 4 keeps the port numbers where
// the driver gives its signature.
TEST_F(CommKitTest, AFossil33rdPortIsDeinitialisedAgain) {
  for (int i = 0; i < 32; ++i) ASSERT_NE(OpenFossil(i % 4), nullptr);
  machine_.ClearCalls();
  EXPECT_EQ(OpenFossil(1), nullptr);
  EXPECT_EQ(kit_.status(), 2900);
  EXPECT_EQ(CallsOf(0x04), 1);
  EXPECT_EQ(CallsOf(0x05), 1);
}

TEST_F(CommKitTest, TheExitCleanupClosesEveryPortThroughItsOwnLayer) {
  platform::ExitChain chain;
  kit_.InstallExitCleanup(chain);
  ASSERT_NE(OpenFossil(0), nullptr);
  ASSERT_NE(OpenFossil(2), nullptr);
  // The default layer's ClosePort makes no driver call. The two 05h calls counted below can
  // therefore come only from the layer each port was opened with.
  kit_.InstallDefaultLayer();  // whatever is active now
  machine_.ClearCalls();
  chain.Run({});
  EXPECT_EQ(CallsOf(0x05), 2);
  for (uint8_t slot = 1; slot <= OpenPortRegistry::kSlots; ++slot) {
    EXPECT_EQ(kit_.registry().At(slot), nullptr);
  }
}

// One expected status for a read without data: 12922 as the layer reports it, 2922 once the port
// asks for plain codes.
struct PlainCase {
  char layer;  // 'F' FOSSIL, 'D' DigiBoard
  bool plain;
  CommStatus expected;
};

void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << "layer " << c.layer << (c.plain ? ", plain" : "") << ", status " << c.expected;
}

class PlainStatusTest : public CommKitTest, public ::testing::WithParamInterface<PlainCase> {};

// The scripted driver has no data for either layer, so ReadChar must return FFh as well as set the
// status. Port 1 is used because it lies within the range that gets the FOSSIL signature.
TEST_P(PlainStatusTest, ANoDataRead) {
  const PlainCase& c = GetParam();
  if (c.layer == 'F') {
    kit_.InstallFossilLayer();
  } else {
    kit_.InstallDigiLayer();
  }
  ComPort* port = nullptr;
  kit_.OpenPort(port, 1, 9600, Parity::kNone, 8, 1, 4096, 4096);
  ASSERT_NE(port, nullptr);
  port->set_plain_status(c.plain);
  EXPECT_EQ(kit_.ReadChar(*port), 0xFF);
  EXPECT_EQ(kit_.status(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layers, PlainStatusTest,
                         ::testing::Values(PlainCase{'F', false, 12922}, PlainCase{'F', true, 2922},
                                           PlainCase{'D', false, 12922},
                                           PlainCase{'D', true, 2922}),
                         [](const auto& info) {
                           // Builds names such as F_plain and D_kit; the test framework requires
                           // them to be unique within the suite.
                           return std::string(1, info.param.layer) +
                                  (info.param.plain ? "_plain" : "_kit");
                         });

// The pointer is valid, so the length of 0 alone causes the refusal, and both block writes must
// report it alike.
TEST_F(CommKitTest, WriteBlockOfNothingIsAProgrammingError) {
  ComPort* port = OpenFossil();
  ASSERT_NE(port, nullptr);
  const uint8_t byte = 'x';
  EXPECT_EQ(kit_.WriteBlock(*port, &byte, 0), 0u);
  EXPECT_EQ(kit_.status(), 18904);
  EXPECT_EQ(kit_.WriteBlockFast(*port, &byte, 0), 0u);
  EXPECT_EQ(kit_.status(), 18904);
}

TEST_F(CommKitTest, HardwareFlowArguments) {
  ComPort* port = OpenFossil();
  ASSERT_NE(port, nullptr);
  // The marks are good here, so the refusal comes from the options, which name no line at all.
  kit_.SetHardwareFlow(*port, 1800, 200, 0);
  EXPECT_EQ(kit_.status(), 18904);
  struct Marks {
    uint16_t high, low;
  };
  // Equal marks, a low mark of 9 and a low mark above the high one are each refused. The port's
  // settings must stay as they were.
  for (Marks bad : {Marks{9, 9}, Marks{1800, 9}, Marks{200, 201}}) {
    kit_.SetHardwareFlow(*port, bad.high, bad.low, 0x0A);
    EXPECT_EQ(kit_.status(), 18901) << bad.high << " " << bad.low;
    EXPECT_EQ(port->hardware_flow().control_lines, 0);  // nothing changed
  }
  // 0Ah is 02h plus 08h: RTS holds the remote sender and CTS must be up before sending. No
  // active-low bit is set, so the level masks equal the line masks.
  kit_.SetHardwareFlow(*port, 1800, 200, 0x0A);
  EXPECT_EQ(kit_.status(), 0);
  EXPECT_EQ(port->hardware_flow().watched_lines, modem_status::kCts);
  EXPECT_EQ(port->hardware_flow().required_levels, modem_status::kCts);
  EXPECT_EQ(port->hardware_flow().control_lines, modem_control::kRts);
  EXPECT_EQ(port->hardware_flow().active_levels, modem_control::kRts);
  // The options add up to 55h. The lines are still selected, but active-low turns their level bits
  // to 0, so only the line masks show which lines take part.
  kit_.SetHardwareFlow(*port, 1800, 200, 0x05 | 0x10 | 0x40);  // DTR and DSR, both active-low
  EXPECT_EQ(port->hardware_flow().watched_lines, modem_status::kDsr);
  EXPECT_EQ(port->hardware_flow().required_levels, 0);
  EXPECT_EQ(port->hardware_flow().control_lines, modem_control::kDtr);
  EXPECT_EQ(port->hardware_flow().active_levels, 0);
  kit_.ClearHardwareFlow(*port);
  EXPECT_EQ(port->hardware_flow().watched_lines | port->hardware_flow().control_lines, 0);
}

TEST_F(CommKitTest, PortOptionsNeverTouchTheSecondControllerBit) {
  ComPort* port = OpenFossil();
  ASSERT_NE(port, nullptr);
  // The second-controller bit is asked for together with an ordinary one, and only the ordinary
  // one may arrive. Below, SetSecondController sets the bit, and clearing FFFFh must then leave it
  // as the only one.
  kit_.SetPortOption(*port, option::kSecondController | option::kWritePartial);
  EXPECT_EQ(port->options(), option::kDefault | option::kWritePartial);
  port->SetSecondController(true);
  kit_.ClearPortOption(*port, 0xFFFF);
  EXPECT_EQ(port->options(), option::kSecondController);
}

// The abort check captures stop by reference, so changing the variable later changes its answer.
TEST_F(CommKitTest, CheckTimeoutOrAbort) {
  ComPort* port = OpenFossil();
  ASSERT_NE(port, nullptr);
  TickTimer timer;
  kit_.StartTimer(timer, 18);
  EXPECT_FALSE(kit_.CheckTimeoutOrAbort(*port, timer));
  bool stop = false;
  kit_.SetAbortCheck(*port, [&stop] { return stop; });
  stop = true;
  EXPECT_TRUE(kit_.CheckTimeoutOrAbort(*port, timer));
  EXPECT_EQ(kit_.status(), 2926);
  port->set_plain_status(false);
  // 18 ticks at about 18.2 a second are roughly 989 ms, so 1100 ms runs the timer out. Since stop
  // is still true, both conditions hold, and 2923 shows that the timer wins.
  clock_.Advance(1100);
  EXPECT_TRUE(kit_.CheckTimeoutOrAbort(*port, timer));
  EXPECT_EQ(kit_.status(), 2923);  // set directly, never through the port
}

}  // namespace
}  // namespace comm
