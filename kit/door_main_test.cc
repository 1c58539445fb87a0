/*
 * Runs whole doors through RunDoor on a test host and checks the exit code, the log, the local
 * screen and what the caller was sent. A scripted flow stands in for a real door, with callbacks
 * that raise errors, drop the carrier or request termination at a chosen moment. The fixture
 * supplies the configuration and prompt files; tests that need a drop file write one before the
 * run.
 */
#include "kit/door_main.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "kit/activity_log.h"
#include "kit/door.h"
#include "kit/prompt_file.h"
#include "kit/text.h"
#include "platform/test_host.h"

namespace kit {
namespace {

// A flow whose steps the test scripts.
class ScriptedFlow : public DoorFlow {
 public:
  // Both callbacks may stay unset; the step then does nothing.
  std::function<void()> on_first_screen;
  std::function<void(uint8_t)> on_key;
  // True by default, so the main loop leaves after its first pass. Tests that need the loop to go
  // on must set it to false.
  bool finished = true;
  void ShowFirstScreen() override {
    if (on_first_screen) on_first_screen();
  }
  void HandleKey(uint8_t key) override {
    if (on_key) on_key(key);
  }
  bool Finished() const override { return finished; }
};

class DoorRunTest : public ::testing::Test {
 protected:
  // The files a run needs to get past start-up; without PYX.DAT it would stop before the main
  // program.
  void SetUp() override {
    host_.WriteFile("PYX.CFG", "PAYTO=Test\r\n");
    host_.WriteFile("PYX.DAT", EncodePromptRecord("") + EncodePromptRecord("x"));
  }

  // The door takes ownership of the port passed in, so it must come from new. The test may go on
  // using its pointer after the run, because the door is kept until the next Run or the end of the
  // test.
  int Run(std::vector<std::string> parameters, TestCallerPort* port = nullptr) {
    door_ = std::make_unique<Door>(host_.platform(), DoorArguments{std::move(parameters)});
    if (port) door_->port.reset(port);
    return RunDoor(*door_, flow_);
  }

  // The log's extension is the node number, 1 unless the drop file names another.
  std::string Log(int node = 1) { return host_.ReadFile("PYXLOG." + std::to_string(node)); }
  // Joins the 25 screen rows without their trailing blanks, so that a message can be searched for
  // whatever row it landed on.
  std::string Screen() {
    std::string all;
    for (int y = 1; y <= 25; ++y) all += kit::TrimRight(host_.screen().RowText(y)) + "\n";
    return all;
  }

  platform::TestHost host_;
  ScriptedFlow flow_;
  // Declared last and so destroyed first, while the host it refers to still exists.
  std::unique_ptr<Door> door_;
};

// Builds a 52-line DOOR.SYS with the port, node, caller's name and an hour of time left in
// seconds; the other lines are empty.
std::string DoorSys(std::string_view line1, int node) {
  std::string text;
  for (int i = 1; i <= 52; ++i) {
    if (i == 1)
      text += line1;
    else if (i == 4)
      text += std::to_string(node);
    else if (i == 10)
      text += "JOHN Q PUBLIC";
    else if (i == 18)
      text += "3600";
    text += "\r\n";
  }
  return text;
}

TEST_F(DoorRunTest, LocalModeEmptyFlowTakesTheNormalWayOut) {
  EXPECT_EQ(Run({"local"}), 0);
  std::string log = Log();
  EXPECT_EQ(log.substr(0, 5), "---\r\n");
  EXPECT_NE(log.find("01/03/1996 09:05:07: Local User online.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": Local User exiting.\r\n"), std::string::npos) << log;
  EXPECT_NE(Screen().find("Opening Configuration File: PYX.CFG"), std::string::npos);
}

// Both spellings of the switch select local mode. The second search starts at 3, just past the
// first separator.
TEST_F(DoorRunTest, TwoRunsAppendEachWithItsSeparator) {
  Run({"/L"});
  Run({"-L"});
  std::string log = Log();
  EXPECT_EQ(log.find("---"), 0u);
  EXPECT_NE(log.find("---", 3), std::string::npos);
}

TEST_F(DoorRunTest, DropFileNodeNamesTheLog) {
  host_.WriteFile("node12/DOOR.SYS", DoorSys("COM0:", 12));
  EXPECT_EQ(Run({"node12"}), 0);
  EXPECT_NE(Log(12).find("John Q online."), std::string::npos);
  EXPECT_NE(Screen().find("Reading DOOR.SYS..."), std::string::npos);
}

// The drop file is looked for before the log is opened, hence no log file.
TEST_F(DoorRunTest, MissingDropFileEndsWithZeroAndNoLog) {
  EXPECT_EQ(Run({"nowhere"}), 0);
  EXPECT_NE(Screen().find("nowhere\\DOOR.SYS not found!"), std::string::npos) << Screen();
  EXPECT_FALSE(host_.FileExists("PYXLOG.1"));
}

// By this point the log is open, so the message reaches both places. The code stays 0 as nothing
// was stored.
TEST_F(DoorRunTest, MissingPromptFileIsLoggedAndShown) {
  std::remove((host_.dir() + "/PYX.DAT").c_str());
  EXPECT_EQ(Run({"local"}), 0);
  EXPECT_NE(Log().find(": PYX.DAT not found!\r\n"), std::string::npos);
  EXPECT_NE(Screen().find("PYX.DAT not found!"), std::string::npos);
}

// The port is chosen after the log is opened but before the session starts: the message is logged,
// and no "online" line follows.
TEST_F(DoorRunTest, IllegalComPortEndsTheProgram) {
  host_.WriteFile("DOOR.SYS", DoorSys("LPT1", 1));
  EXPECT_EQ(Run({""}), 0);
  EXPECT_NE(Log().find(": Illegal Com Port: LPT1\r\n"), std::string::npos);
  EXPECT_EQ(Log().find("online"), std::string::npos);
}

TEST_F(DoorRunTest, RunTimeErrorIsReportedOnceAndEndsWithSessionExitCode) {
  flow_.on_first_screen = [this] {
    door_->SessionExitCode = 1;
    throw platform::RunTimeError(100);
  };
  EXPECT_EQ(Run({"local"}), 1);
  std::string log = Log();
  size_t report = log.find(": Error Type 100 at: \r\n");
  ASSERT_NE(report, std::string::npos) << log;
  // The search restarts 10 characters on, past the start of the first "Error Type", so it can find
  // only a second report.
  EXPECT_EQ(log.find("Error Type", report + 10), std::string::npos) << "reported twice";
  // The place follows on its own line as two groups of four hex digits.
  size_t place = log.find("\r\n", report) + 2 + 21;
  // The position skips the line break (2) and the time stamp "01/03/1996 09:05:07: " (21); four
  // hex digits then precede the colon.
  EXPECT_EQ(log[place + 4], ':');
  EXPECT_NE(Screen().find("Error Type 100 at "), std::string::npos);
}

// The carrier drops during the first screen, so the loop ends on its first test. The error exit
// must keep the code 1 that was set beforehand.
TEST_F(DoorRunTest, CarrierLostAfterAStoredTransactionEndsWithOne) {
  auto* port = new TestCallerPort;
  host_.WriteFile("DOOR.SYS", DoorSys("COM1:", 1));
  flow_.finished = false;
  flow_.on_first_screen = [this, port] {
    door_->SessionExitCode = 1;
    port->set_carrier(false);
  };
  EXPECT_EQ(Run({""}, port), 1);
  EXPECT_NE(port->sent().find("NO CARRIER\r\n"), std::string::npos);
  EXPECT_NE(port->sent().find("Error Type 254 at "), std::string::npos);
  EXPECT_NE(Log().find(": Error Type 254 at: \r\n"), std::string::npos);
}

// Here the carrier is missing before the loop is reached, so the message goes to the local screen.
TEST_F(DoorRunTest, NoCarrierAtStartUp) {
  auto* port = new TestCallerPort;
  port->set_carrier(false);
  host_.WriteFile("DOOR.SYS", DoorSys("COM1:", 1));
  EXPECT_EQ(Run({""}, port), 0);
  EXPECT_NE(Screen().find("NO CARRIER"), std::string::npos);
  EXPECT_NE(Log().find("Error Type 254 at: "), std::string::npos);
  EXPECT_EQ(port->closes(), 1);  // the front end's exit handler closed it
}

// The flow must not be finished, or the loop would leave without reaching the idle wait where the
// signal is noticed. The signal ends the run with the same code, 254, as a lost carrier.
TEST_F(DoorRunTest, HangUpSignalEndsThroughTheErrorExit) {
  flow_.finished = false;
  flow_.on_first_screen = [] { platform::RequestTermination(SIGHUP); };
  // The virtual clock's idle wait does not look at signals; the first wait of the kit that does
  // is the host's. Raise it here the way the host's wait would.
  flow_.on_key = nullptr;
  host_.clock().AddSafePointHook([] { platform::ThrowIfTerminationRequested(); });
  EXPECT_EQ(Run({"local"}), 0);
  EXPECT_NE(Log().find("Error Type 254 at: "), std::string::npos) << Log();
}

}  // namespace
}  // namespace kit
