#include "kit/door_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "kit/activity_log.h"
#include "kit/door.h"
#include "kit/door_test_support.h"
#include "kit/merchant_identity.h"
#include "kit/prompt_file.h"
#include "kit/text.h"
#include "platform/fake_faulty_files.h"
#include "platform/fake_host.h"

namespace kit {
namespace {

// A flow whose steps the test scripts.
class ScriptedFlow : public DoorFlow {
 public:
  std::function<void()> on_start_up;
  std::function<void()> on_first_screen;
  std::function<void(uint8_t)> on_key;
  bool finished = true;
  // The door's own settings, as the last run read them.
  std::map<std::string, std::string, std::less<>> settings;
  MerchantIdentity merchant;
  void TakeSetting(std::string_view key, std::string_view value) override {
    settings[std::string(key)] = std::string(value);
    ApplySetting(merchant, key, value);
  }
  void StartUp() override {
    if (on_start_up) on_start_up();
  }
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
  void SetUp() override {
    host_.WriteFile("PYX.CFG", "PAYTO=Test\r\n");
    host_.WriteFile("PYX.DAT", testing::UsablePromptFile());
  }

  int Run(std::vector<std::string> parameters, TestCallerPort* port = nullptr) {
    door_ = std::make_unique<Door>(host_.platform(), DoorArguments{std::move(parameters)});
    flow_.settings.clear();
    flow_.merchant = MerchantIdentity();
    if (port) door_->port.reset(port);
    return RunDoor(*door_, flow_);
  }

  std::string Log(int node = 1) { return host_.ReadFile("PYXLOG." + std::to_string(node)); }
  std::string Screen() {
    std::string all;
    for (int y = 1; y <= 25; ++y) all += kit::TrimRight(host_.screen().RowText(y)) + "\n";
    return all;
  }

  platform::FakeHost host_;
  ScriptedFlow flow_;
  std::unique_ptr<Door> door_;
};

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

// Failures at start-up reach the SysOp where he looks (the console, standard error and, once it
// is open, the log) and end with an exit code that is neither 0 nor the 1 of a stored payment.
TEST_F(DoorRunTest, MissingDropFileEndsWithTheFailureCodeAndNoLog) {
  EXPECT_EQ(Run({"nowhere"}), kStartUpFailedExitCode);
  EXPECT_NE(Screen().find("nowhere\\DOOR.SYS not found!"), std::string::npos) << Screen();
  EXPECT_EQ(host_.failures(), "nowhere\\DOOR.SYS not found!\n");
  EXPECT_FALSE(host_.FileExists("PYXLOG.1"));
}

TEST_F(DoorRunTest, MissingPromptFileIsLoggedAndShown) {
  std::remove((host_.dir() + "/PYX.DAT").c_str());
  EXPECT_EQ(Run({"local"}), kStartUpFailedExitCode);
  EXPECT_NE(Log().find(": PYX.DAT not found!\r\n"), std::string::npos);
  EXPECT_NE(Screen().find("PYX.DAT not found!"), std::string::npos);
  EXPECT_EQ(host_.failures(), "PYX.DAT not found!\n");
}

// A prompt file that is there but cannot be read must not send the SysOp looking for it.
TEST_F(DoorRunTest, UnreadablePromptFileSaysWhy) {
  platform::FaultyFileSystem faulty(host_.files());
  host_.platform().files = &faulty;
  faulty.FailOpensOf(kPromptFileName, platform::dos::kAccessDenied);
  EXPECT_EQ(Run({"local"}), kStartUpFailedExitCode);
  std::string said =
      "PYX.DAT cannot be read: " + platform::DosErrorText(platform::dos::kAccessDenied);
  EXPECT_NE(host_.failures().find(said), std::string::npos) << host_.failures();
  EXPECT_NE(Log().find(said), std::string::npos);
  EXPECT_EQ(Log().find("not found"), std::string::npos);
}

// A prompt file too short for the records the doors use (cut short, or empty) would show no
// question at all; it is refused at start-up, as is one whose answer words are empty or whose
// records are no records of the format (random bytes of the right size).
TEST_F(DoorRunTest, DamagedPromptFileIsRefusedAtStartUp) {
  std::string usable = testing::UsablePromptFile();
  std::string no_yes = usable;
  no_yes[prompt::kYes * kPromptRecordSize] = '\0';
  std::string long_record = usable;
  long_record[5 * kPromptRecordSize] = static_cast<char>(129);
  std::string control_word = usable;
  control_word[prompt::kNo * kPromptRecordSize + 1] = '\x1B';
  // Random bytes of exactly the right size, as a file copied over PYX.DAT may be.
  std::string random_bytes(usable.size(), '\0');
  uint32_t seed = 12345;
  for (char& c : random_bytes) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  struct Case {
    std::string file, failure;
  } cases[] = {
      {"", "PYX.DAT is damaged: 0 bytes, too short"},
      {usable.substr(0, usable.size() - 1), "PYX.DAT is damaged: 6191 bytes, too short"},
      {no_yes, "PYX.DAT is damaged: record 11 (the word for yes) is empty."},
      {long_record, "PYX.DAT is damaged: record 5 says it holds 129 characters, more than the 128"},
      {control_word, "PYX.DAT is damaged: record 12 (an answer word) holds control characters."},
      {random_bytes, "PYX.DAT is damaged: record "},
  };
  for (const Case& c : cases) {
    host_.WriteFile("PYX.DAT", c.file);
    EXPECT_EQ(Run({"local"}), kStartUpFailedExitCode);
    EXPECT_NE(host_.failures().find(c.failure), std::string::npos) << host_.failures();
    EXPECT_NE(Log().rfind(c.failure), std::string::npos);
  }
  EXPECT_EQ(Log().find("online"), std::string::npos);
}

TEST_F(DoorRunTest, IllegalComPortEndsTheProgram) {
  for (std::string_view line1 : {"LPT1", "COMX:", "COM"}) {
    host_.WriteFile("DOOR.SYS", DoorSys(line1, 1));
    EXPECT_EQ(Run({""}), kStartUpFailedExitCode) << line1;
    EXPECT_NE(Log().find(": Illegal Com Port: " + std::string(line1) + "\r\n"), std::string::npos);
    EXPECT_NE(host_.failures().find("Illegal Com Port: " + std::string(line1) + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(Log().find("online"), std::string::npos);
}

TEST_F(DoorRunTest, ConfigurationFileProblemsAreSaid) {
  // A named file that is missing: said, and PYX.CFG read instead.
  EXPECT_EQ(Run({"local", "/etc/pyx/none.cfg"}), 0);
  EXPECT_EQ(host_.failures(), "/etc/pyx/none.cfg not found! Reading PYX.CFG instead.\n");
  // BBSes throw standard error away: the log keeps it too.
  EXPECT_NE(Log().find(": /etc/pyx/none.cfg not found! Reading PYX.CFG instead.\r\n"),
            std::string::npos);
  EXPECT_EQ(flow_.settings["PAYTO"], "Test");
  // A named host path is read.
  host_.WriteFile("etc/node1.cfg", "PAYTO=Node One\r\n");
  EXPECT_EQ(Run({"local", host_.dir() + "/etc/node1.cfg"}), 0);
  EXPECT_EQ(flow_.settings["PAYTO"], "Node One");
  EXPECT_TRUE(door_->config.config_from_command_line);
  // PYX.CFG missing: plain words on standard error, the error report, a failure exit code.
  std::remove((host_.dir() + "/PYX.CFG").c_str());
  EXPECT_EQ(Run({"local"}), kStartUpFailedExitCode);
  EXPECT_NE(host_.failures().find("Cannot read the configuration file PYX.CFG: file not found "
                                  "(DOS error 2)\n"),
            std::string::npos)
      << host_.failures();
  EXPECT_NE(Screen().find("Error Type 2 at "), std::string::npos);
}

TEST_F(DoorRunTest, MerchantCodeMustBeFiveLettersOrDigits) {
  struct Case {
    std::string code;
    bool usable;
  } cases[] = {{"DEMO1", true},  {"ab12c", true},  {"", false},     {"TOOLONGCODE", false},
               {"DE MO", false}, {"A/B:C", false}, {"ABCD", false}, {"ABCD\xe9", false}};
  flow_.on_start_up = [this] {
    RequireMerchantCode(*door_, kMerchantCodeKey, flow_.merchant.merchant_code);
  };
  for (const Case& c : cases) {
    host_.WriteFile("PYX.CFG", "MERCHANTCODE=" + c.code + "\r\n");
    int code = Run({"local"});
    EXPECT_EQ(code, c.usable ? 0 : kStartUpFailedExitCode) << c.code;
    bool said = host_.failures().find("MERCHANTCODE=" + UpperCase(c.code) +
                                      " in PYX.CFG is no "
                                      "merchant code: it must be 5 letters or digits.") !=
                std::string::npos;
    EXPECT_EQ(said, !c.usable) << c.code << host_.failures();
  }
}

// Drop-file readings that needed a sane value are noted in the log once it is open.
TEST_F(DoorRunTest, DropFileNotesReachTheLog) {
  std::string drop = DoorSys("COM0:", 1);
  drop.replace(drop.find("JOHN Q"), 4, "JO\x1AHN");
  host_.WriteFile("DOOR.SYS", drop);
  EXPECT_EQ(Run({""}), 0);
  std::string log = Log();
  EXPECT_NE(log.find("John Q online."), std::string::npos) << log;
  EXPECT_NE(log.find("DOOR.SYS line 21: page length \"\" read as 24\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("DOOR.SYS: end-of-file bytes (1Ah) inside the text dropped\r\n"),
            std::string::npos)
      << log;
}

TEST_F(DoorRunTest, Door32SysNamesTheInheritedSocket) {
  host_.WriteFile("node3/door32.sys",
                  "2\r\n7\r\n0\r\nDemo BBS\r\n12\r\nANN CALLER\r\nann\r\n50\r\n45\r\n1\r\n3\r\n");
  EXPECT_EQ(Run({host_.dir() + "/node3/"}), 0);
  EXPECT_EQ(host_.env().GetOr("COM1", ""), "telnet:fd:7");
  EXPECT_EQ(door_->session.Line(1), "COM1:");
  EXPECT_EQ(door_->session.seconds_left, 45 * 60);
  EXPECT_NE(Log(3).find("Ann Caller online."), std::string::npos);
  EXPECT_NE(Screen().find("Reading DOOR32.SYS..."), std::string::npos);
  // A line the SysOp set stays.
  host_.env().Set("COM1", "fd:9");
  EXPECT_EQ(Run({host_.dir() + "/node3/door32.sys"}), 0);
  EXPECT_EQ(host_.env().GetOr("COM1", ""), "fd:9");
  // A damaged one says why.
  host_.WriteFile("node3/door32.sys", "9\r\n");
  EXPECT_EQ(Run({"node3"}), kStartUpFailedExitCode);
  EXPECT_NE(host_.failures().find("DOOR32.SYS line 1: comm type \"9\" is not 0, 1 or 2"),
            std::string::npos)
      << host_.failures();
}

TEST_F(DoorRunTest, RunTimeErrorIsReportedOnceAndEndsWithSessionExitCode) {
  flow_.on_first_screen = [this] {
    door_->MarkTransactionStored();
    throw platform::RunTimeError(100);
  };
  EXPECT_EQ(Run({"local"}), 1);
  std::string log = Log();
  size_t report = log.find(": Error Type 100 at: ");
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_EQ(log.find("Error Type", report + 10), std::string::npos) << "reported twice";
  // The place follows on the same line as two groups of four hex digits.
  size_t place = report + std::string_view(": Error Type 100 at: ").size();
  EXPECT_EQ(log[place + 4], ':');
  EXPECT_EQ(log.substr(place + 9, 2), "\r\n");
  EXPECT_NE(Screen().find("Error Type 100 at "), std::string::npos);
}

TEST_F(DoorRunTest, CarrierLostAfterAStoredTransactionEndsWithOne) {
  auto* port = new TestCallerPort;
  host_.WriteFile("DOOR.SYS", DoorSys("COM1:", 1));
  flow_.finished = false;
  flow_.on_first_screen = [this, port] {
    door_->MarkTransactionStored();
    port->set_carrier(false);
  };
  EXPECT_EQ(Run({""}, port), 1);
  EXPECT_NE(port->sent().find("NO CARRIER\r\n"), std::string::npos);
  EXPECT_NE(port->sent().find("Error Type 254 at "), std::string::npos);
  EXPECT_NE(Log().find(": Error Type 254 at: "), std::string::npos);
  EXPECT_EQ(Log().find("at: \r\n"), std::string::npos) << "one entry, one line";
  EXPECT_NE(Log().find(": Session ended: carrier lost (Error Type 254).\r\n"), std::string::npos);
}

TEST_F(DoorRunTest, NoCarrierAtStartUp) {
  auto* port = new TestCallerPort;
  port->set_carrier(false);
  host_.WriteFile("DOOR.SYS", DoorSys("COM1:", 1));
  EXPECT_EQ(Run({""}, port), 0);
  EXPECT_NE(Screen().find("NO CARRIER"), std::string::npos);
  EXPECT_NE(Log().find("Error Type 254 at: "), std::string::npos);
  EXPECT_EQ(port->closes(), 1);  // the front end's exit handler closed it
}

TEST_F(DoorRunTest, HangUpSignalEndsThroughTheErrorExit) {
  flow_.finished = false;
  flow_.on_first_screen = [] { platform::RequestTermination(SIGHUP); };
  // The virtual clock's idle wait does not look at signals; the first wait of the kit that does
  // is the host's. Raise it here the way the host's wait would.
  flow_.on_key = nullptr;
  host_.clock().AddSafePointHook([] { platform::ThrowIfTerminationRequested(); });
  EXPECT_EQ(Run({"local"}), 0);
  EXPECT_NE(Log().find("Error Type 254 at: "), std::string::npos) << Log();
  EXPECT_NE(Log().find(": Session ended: carrier lost (Error Type 254).\r\n"), std::string::npos);
}

TEST_F(DoorRunTest, SessionEndsAreLoggedInWords) {
  struct Case {
    uint16_t code;
    const char* words;
  };
  for (const Case& c : {Case{platform::stop::kInactivity, "inactivity"},
                        Case{platform::stop::kTerminated, "ended by a signal"}}) {
    flow_.on_first_screen = [&c] { throw platform::RunTimeError(c.code); };
    Run({"local"});
    EXPECT_NE(Log().find(": Session ended: " + std::string(c.words) + " (Error Type " +
                         std::to_string(c.code) + ").\r\n"),
              std::string::npos)
        << Log();
  }
  // Any other run-time error is no session end of its own.
  flow_.on_first_screen = [] { throw platform::RunTimeError(100); };
  Run({"local"});
  EXPECT_EQ(Log().find("Session ended", Log().rfind("---")), std::string::npos);
}

// Every file a node keeps carries its number: a node beyond 255 would share another's files
// (node 300's with node 44's), so it is refused before anything is opened.
TEST_F(DoorRunTest, NodeNumbersTheFilesCannotHoldApartAreRefused) {
  for (int node : {256, 300, -1}) {
    host_.WriteFile("DOOR.SYS", DoorSys("COM0:", node));
    EXPECT_EQ(Run({""}), kStartUpFailedExitCode) << node;
    EXPECT_NE(host_.failures().find("DOOR.SYS: node " + std::to_string(node) +
                                    " is not a node number from 0 to 255."),
              std::string::npos)
        << host_.failures();
  }
  EXPECT_FALSE(host_.FileExists("PYXLOG.44"));
  EXPECT_FALSE(host_.FileExists("PYXLOG.255"));
  host_.WriteFile("DOOR.SYS", DoorSys("COM0:", 255));
  EXPECT_EQ(Run({""}), 0);
  EXPECT_NE(Log(255).find("John Q online."), std::string::npos);
}

// A log that cannot be created (here a directory in its place) stops the door with the reason
// where the SysOp looks, and exit code 2 instead of a silent 0.
TEST_F(DoorRunTest, ALogThatCannotBeOpenedIsSaidAndEndsWithTwo) {
  ASSERT_EQ(mkdir((host_.dir() + "/PYXLOG.1").c_str(), 0700), 0);
  EXPECT_EQ(Run({"local"}), kStartUpFailedExitCode);
  EXPECT_NE(host_.failures().find("Cannot open the activity log PYXLOG.1: "), std::string::npos)
      << host_.failures();
  EXPECT_NE(Screen().find("Cannot open the activity log PYXLOG.1"), std::string::npos);
}

}  // namespace
}  // namespace kit
