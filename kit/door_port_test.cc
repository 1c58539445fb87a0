/*
 * Checks the choice of device from the command line, then runs whole doors on an emulated PC to
 * check how the caller's port opens, fails and closes. Start builds the machine, the kit and the
 * door, writes a DOOR.SYS, and lets RunDoor go from start-up to exit code. Fake lines stand behind
 * the COM ports, and PeekingFlow copies their settings while the port is open. The tests then
 * compare those copies, the log, the failure text and the exit code.
 */
#include "kit/door_port.h"

#include <gtest/gtest.h>

#include <map>

#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/door_test_support.h"
#include "kit/prompt_file.h"
#include "pc/pc_machine.h"
#include "platform/fake_host.h"
#include "platform/fake_line.h"

namespace kit {
namespace {

// The last switch wins, as {"/F", "-D"} shows, and a word may follow the letter, as in "/fossil".
// A bare "F" is no switch, and an unknown letter leaves the UART.
TEST(DeviceFromParametersTest, SwitchesAnywhere) {
  struct Case {
    std::vector<std::string> parameters;
    Device device;
  } cases[] = {
      {{"C:\\BBS"}, Device::kUart},
      {{"LOCAL", "PYX.CFG", "/F"}, Device::kFossil},
      {{"-d"}, Device::kDigiBoard},
      {{"/fossil"}, Device::kFossil},
      {{"/F", "-D"}, Device::kDigiBoard},
      {{"F"}, Device::kUart},
      {{"/X", "/L"}, Device::kUart},
      {{"/data/bbs/node1", "/fs/pyx.cfg"}, Device::kUart},  // host paths, not switches
      {{"/srv/bbs/node1", "/etc/pyx.cfg", "-F"}, Device::kFossil},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceFromParameters({c.parameters}), c.device);
}

// A flow that ends at once, noting the settings of the caller's line while the port is open.
class PeekingFlow : public DoorFlow {
 public:
  // Keeps a reference because the fixture's map is still empty when the flow is made; the lines
  // are entered later, by Start.
  explicit PeekingFlow(std::map<int, platform::FakeLine*>& lines) : lines_(lines) {}
  // RunMainProgram calls this after OpenDoorPort, and the inherited Finished() is true, so the
  // loop then takes the normal way out and closes the port.
  void ShowFirstScreen() override {
    for (auto& [com, line] : lines_) open_settings[com] = line->settings();
  }
  std::map<int, platform::LineSettings> open_settings;

 private:
  std::map<int, platform::FakeLine*>& lines_;
};

// A door on the emulated PC with test lines behind its ports.
class DoorPortTest : public ::testing::Test {
 protected:
  // StartKit ends the program without a usable PYX.DAT, before any port is opened. The empty
  // PYX.CFG changes no setting.
  DoorPortTest() {
    host_.WriteFile("PYX.CFG", "");
    host_.WriteFile("PYX.DAT", testing::UsablePromptFile());
  }

  // Runs one complete door. line1, line3 and line5 become the DOOR.SYS lines for the port, the
  // data bits and the locked rate. A test may call it again: the files in host_, the log among
  // them, stay from run to run.
  void Start(pc::MachineDescription description, const std::string& line1, const std::string& line3,
             std::vector<std::string> parameters, const std::string& line5 = "19200") {
    machine_ =
        std::make_unique<pc::PcMachine>(host_.clock(), std::move(description), [this](int com) {
          auto line = std::make_unique<platform::FakeLine>(host_.clock());
          line->SetUnpaced(true);
          // Without carrier RunMainProgram would say NO CARRIER and abort before the first screen.
          line->SetDcd(true);
          // The machine owns the line; this pointer is good only as long as machine_ holds it.
          lines_[com] = line.get();
          return line;
        });
    comm_ = std::make_unique<comm::CommKit>(*machine_, host_.clock());
    std::string drop;
    for (int i = 1; i <= 52; ++i) {
      drop += i == 1 ? line1 : i == 3 ? line3 : i == 5 ? line5 : i == 10 ? "ANN CALLER" : "1";
      drop += "\r\n";
    }
    host_.WriteFile("DOOR.SYS", drop);
    // An empty parameter 1 makes the door look for its drop file in the current directory, and it
    // keeps a switch from being taken for that parameter.
    parameters.insert(parameters.begin(), "");
    door_ = std::make_unique<Door>(host_.platform(), DoorArguments{parameters});
    door_->make_port = [this](Door& d) {
      return std::make_unique<DoorPort>(d, *comm_, d.port_choice);
    };
    exit_code_ = RunDoor(*door_, flow_);
  }

  std::string Log() { return host_.ReadFile("PYXLOG.1"); }

  // Members are destroyed from the last to the first: the door with its port goes before the kit
  // that the port refers to, and the kit before its machine.
  platform::FakeHost host_;
  std::unique_ptr<pc::PcMachine> machine_;
  std::unique_ptr<comm::CommKit> comm_;
  std::unique_ptr<Door> door_;
  std::map<int, platform::FakeLine*> lines_;
  PeekingFlow flow_{lines_};  // ends at once: open, "online", close
  int exit_code_ = -1;
};

TEST_F(DoorPortTest, Com2OpensThroughTheUartAtTheLockedRate) {
  Start(pc::MachineDescription::Default(), "COM2:", "8", {});
  EXPECT_EQ(exit_code_, 0);
  // Checked first because operator[] would add an entry of default settings for a port that was
  // never opened.
  ASSERT_TRUE(flow_.open_settings.count(2));
  const platform::LineSettings& open = flow_.open_settings[2];
  EXPECT_EQ(open.baud, 19200u);
  EXPECT_EQ(open.data_bits, 8);
  EXPECT_EQ(open.parity, 'N');
  EXPECT_EQ(open.stop_bits, 1);
  EXPECT_EQ(lines_[2]->settings().baud, 9600u) << "the UART is put back as it was found";
  std::string log = Log();
  // Both values are 0 because no override was configured.
  EXPECT_NE(log.find("UART: Opening Port #2, IRQ: 0, BaseAddr: 0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Port Opened.\r\n"), std::string::npos);
  EXPECT_NE(log.find("Port Closed.\r\n"), std::string::npos);
  EXPECT_TRUE(lines_[2]->dtr()) << "the caller stays connected when the door ends";
}

TEST_F(DoorPortTest, SevenDataBitsMeanEvenParity) {
  Start(pc::MachineDescription::Default(), "COM1:", "7", {});
  ASSERT_TRUE(flow_.open_settings.count(1));
  EXPECT_EQ(flow_.open_settings[1].data_bits, 7);
  EXPECT_EQ(flow_.open_settings[1].parity, 'E');
}

TEST_F(DoorPortTest, FossilWithoutADriverFailsTheOpen) {
  pc::MachineDescription description = pc::MachineDescription::Default();
  description.fossil_driver = false;
  // The driver is missing from the emulated PC, so the open itself fails and OpenFailureMessage
  // supplies the second line of the report.
  Start(description, "COM1:", "8", {"/F"});
  EXPECT_EQ(exit_code_, kStartUpFailedExitCode);
  EXPECT_EQ(host_.failures(), "Error Opening Port.\nNo FOSSIL driver found.\n");
  std::string log = Log();
  EXPECT_NE(log.find("FSSL: Opening Port #1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error Opening Port.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("No FOSSIL driver found.\r\n"), std::string::npos) << log;
  // "online" is logged before the port is opened, so it proves nothing here; "exiting" is written
  // only on the normal way out.
  EXPECT_EQ(log.find("exiting"), std::string::npos) << "no session";
}

TEST_F(DoorPortTest, NoUartAtTheAddressIsReported) {
  pc::MachineDescription description = pc::MachineDescription::Default();
  // The machine then has no chip at COM1's address for the open to find.
  description.uarts.clear();
  Start(description, "COM1:", "8", {});
  EXPECT_NE(Log().find("Couldn't find a uart at this address\r\n"), std::string::npos) << Log();
}

TEST_F(DoorPortTest, DigiBoardOpensThroughTheDriver) {
  Start(pc::MachineDescription::Default(), "COM1:", "8", {"-d"});
  EXPECT_EQ(exit_code_, 0);
  EXPECT_NE(Log().find("DIGI: Opening Port #1\r\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Port Opened."), std::string::npos) << Log();
  EXPECT_EQ(flow_.open_settings[1].baud, 19200u);
}

// A locked rate the layer refuses fails the open with a plain report, whether or not its
// status code has a message of its own (none may not crash the door).
TEST_F(DoorPortTest, RefusedRatesFailTheOpen) {
  // Each rate is tried on all three layers, UART, FOSSIL and DigiBoard, which makes six runs.
  for (std::string_view rate : {"1", "-9600"}) {
    for (const std::vector<std::string>& device : {std::vector<std::string>{}, {"/F"}, {"/D"}}) {
      Start(pc::MachineDescription::Default(), "COM1:", "8", device, std::string(rate));
      // All runs append to the same log, so only the text from the last separator on is searched;
      // an error logged by an earlier run would otherwise satisfy the check.
      std::string run = Log().substr(Log().rfind("---"));
      EXPECT_NE(run.find("Error Opening Port.\r\n"), std::string::npos) << rate << run;
      EXPECT_EQ(run.find("Port Opened."), std::string::npos) << rate << run;
      EXPECT_EQ(exit_code_, kStartUpFailedExitCode) << rate;
    }
  }
}

TEST_F(DoorPortTest, PortNumberOutOfRangeIsSaid) {
  // COM9 becomes index 8, which the kit refuses.
  Start(pc::MachineDescription::Default(), "COM9:", "8", {});
  EXPECT_EQ(exit_code_, kStartUpFailedExitCode);
  EXPECT_EQ(host_.failures(), "Error Opening Port.\nOut-of-range port number\n");
  EXPECT_NE(Log().find("Out-of-range port number\r\n"), std::string::npos) << Log();
}

// A line that cannot be opened or connected says why in the log, and the port is not opened.
TEST_F(DoorPortTest, LineThatCannotBeOpenedSaysWhy) {
  // The fake line itself opens normally, so the status is 0 and the failure comes from the second
  // check in OpenDoorPort. The hook answers for COM1 alone.
  host_.platform().line_problem = [](int com) {
    return com == 1 ? std::string("tcp:127.0.0.1:9: Connection refused") : std::string();
  };
  Start(pc::MachineDescription::Default(), "COM1:", "8", {});
  EXPECT_EQ(exit_code_, kStartUpFailedExitCode);
  std::string log = Log();
  EXPECT_NE(log.find("Error Opening Port.\r\n"), std::string::npos) << log;
  // The leading ": " ends the log's time stamp; the failure text below has none.
  EXPECT_NE(log.find(": COM1: tcp:127.0.0.1:9: Connection refused\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Port Opened."), std::string::npos) << log;
  EXPECT_EQ(log.find("online"), log.rfind("online")) << "no session";
  EXPECT_EQ(host_.failures(), "Error Opening Port.\nCOM1: tcp:127.0.0.1:9: Connection refused\n");
}

}  // namespace
}  // namespace kit
