/*
 * Runs the whole program on a fake host against a scripted modem, board and uploader, and checks
 * the exit code, the log, what was sent and which archives remain. A test places archives, sets
 * the dial results and the board's steps, and calls RunSysop, which returns once the run is over.
 * Tests that try several cases build a new fixture for each, so that files, log and dial results
 * do not carry over from one case to the next.
 */
#include "pyxsysop/dialer.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "pyxsysop/sysop_test_support.h"

namespace pyxsysop {
namespace {

using Progress = platform::ModemCall::Progress;

// Ten characters long. The dialogue waits until at least that many have come back before it acts
// on an answer, which a bare OK with its line ends would not reach.
constexpr const char* kLongInit = "AT&F&C1&D2";

// What differs between boards: the archive names expected in order, the answers that depend on the
// kind of close-out, and how the session ends.
struct BoardScript {
  std::vector<std::string> names;
  std::string conference = "J 10";
  std::string description = "QT3316: Transaction Data.";
  int help_repeats = 1;
  bool says_hanging_up = true;
};

// The processor's board: its prompts in order, each waiting for the control center's answer.
std::vector<BoardLine::Step> BoardSteps(const BoardScript& script) {
  std::vector<BoardLine::Step> steps = {
      {"\r\nDO YOU WANT GRAPHICS (Y/N)? ", "N Q NS\r"},
      {"WHAT IS YOUR FIRST NAME? ", "DEMO BOARD\r"},
  };
  // The pause prompt may come several times in a row, and each one has to be answered anew.
  for (int i = 0; i < script.help_repeats; ++i) steps.push_back({"\r\n(H)ELP, MORE? ", "N\r"});
  steps.push_back({"\r\nPRESS (ENTER) TO CONTINUE ", "\r"});
  steps.push_back({"\r\nSCAN MESSAGE BASE SINCE LAST? ", "N\r"});
  steps.push_back({"\r\nMAIN BOARD COMMAND? ", script.conference + "\r"});
  steps.push_back({"\r\nCONFERENCE COMMAND? ", "U\r"});
  for (const std::string& name : script.names) {
    steps.push_back({"\r\nENTER THE FILENAME TO UPLOAD: ", name + "\r"});
    // The first carriage return ends the description line, the second the text as a whole.
    steps.push_back({"\r\nENTER YOUR TEXT: ", script.description + "\r\r"});
  }
  // One more prompt than there are names: the empty answer tells the board that the list is
  // complete.
  steps.push_back({"\r\nENTER THE FILENAME TO UPLOAD: ", "\r"});
  steps.push_back({"\r\n(G)OODBYE AFTER BATCH? ", "G\r"});
  // An empty answer means that the board waits for nothing here; the upload itself goes through
  // the fake uploader, not through these steps.
  steps.push_back({"\r\n(CTRL-X) ABORTS TRANSFER\r\n", ""});
  steps.push_back({"\r\n(H)ANG UP? ", "H\r"});
  if (script.says_hanging_up) steps.push_back({"\r\nHANGING UP NOW\r\n", ""});
  return steps;
}

class DialerTest : public SysopFixture, public ::testing::Test {
 protected:
  // The two merchant codes decide which archives a run picks up: ABCDE matches 3K0ABCDE.ZIP, and
  // PLPLP is the code for paperless runs. Only modem entry 1 is configured, with the
  // initialisation and the dial command as its last two fields.
  std::string Config(const std::string& init = kLongInit, int tries = 2) {
    return "MERCHANTCODE=ABCDE\r\nPLMERCHANTCODE=PLPLP\r\nACCOUNTNAME=demo board\r\n"
           "REDIALTRIES=" +
           std::to_string(tries) +
           "\r\nREDIALDELAY=30\r\n"
           "MODEM=1,19200,N,0,0," +
           init + ",ATDT127.0.0.1:2323\r\n";
  }
  void Archives(const std::vector<std::string>& names) {
    for (const std::string& name : names) host_.WriteFile(name, "zip");
  }
  // Each dial uses up one result, so a test of redialing lists the busy signals before the
  // connection.
  void Board(const BoardScript& script, std::deque<Progress> results = {Progress::kConnected}) {
    network_->results = std::move(results);
    network_->board = std::make_shared<BoardLine>(BoardSteps(script));
  }
  // Reads the fake host's clock, so the program's simulated delays count in full though the test
  // does not really wait.
  int64_t ElapsedMs(int64_t since) { return host_.clock().MonotonicMs() - since; }
};

TEST_F(DialerTest, OneArchiveIsDescribedUploadedAndDeleted) {
  Archives({"3K0ABCDE.ZIP"});
  Board({{"3K0ABCDE.ZIP"}});
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kNone);
  EXPECT_EQ(network_->dialed, std::vector<std::string>{"127.0.0.1:2323"});
  EXPECT_EQ(uploader_.sent, std::vector<std::string>{"3K0ABCDE.ZIP"});
  EXPECT_FALSE(host_.FileExists("3K0ABCDE.ZIP"));
  // Every step must have been played: with one archive and one pause prompt there are 14, from the
  // graphics question to the hang-up message.
  EXPECT_EQ(network_->board_seen->steps_done(), BoardSteps({{"3K0ABCDE.ZIP"}}).size());
  std::string log = Log();
  for (const char* line :
       {"Opening Port #1, IRQ: 0, BaseAddr: 0", "*** Zmodem started", "*** Zmodem ended",
        "*** Transfer Successful.", "Port Closed.", "Exiting."}) {
    EXPECT_NE(log.find(std::string(line) + "\r\n"), std::string::npos) << line;
  }
  // The progress lines are printed to the screen only, whereas the other messages are reported to
  // the log as well.
  EXPECT_EQ(log.find("Bytes Transferred"), std::string::npos) << "progress is not logged";
}

TEST_F(DialerTest, ThreeArchivesAreNamedInTurnAndSentAsABatch) {
  std::vector<std::string> names = {"3K0ABCDE.ZIP", "3K1ABCDE.ZIP", "3K2ABCDE.ZIP"};
  Archives(names);
  BoardScript script{names};
  script.help_repeats = 3;
  Board(script);
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kNone);
  EXPECT_EQ(uploader_.sent, names);
  for (const std::string& name : names) EXPECT_FALSE(host_.FileExists(name));
  // Two more archives add four steps and two more pause prompts add two, so 20 steps have to be
  // played.
  EXPECT_EQ(network_->board_seen->steps_done(), BoardSteps(script).size());
}

TEST_F(DialerTest, PaperlessJoinsConference16WithItsDescription) {
  // Both kinds of archive are present, to show that the paperless run selects by its own merchant
  // code.
  Archives({"3K0PLPLP.ZIP", "3K0ABCDE.ZIP"});
  BoardScript script{{"3K0PLPLP.ZIP"}, "J 16", "QT6652: Transaction Data."};
  Board(script);
  EXPECT_EQ(RunSysop({"/P1", "/L"}, Config()), exit_code::kNone);
  EXPECT_EQ(uploader_.sent, std::vector<std::string>{"3K0PLPLP.ZIP"});
  EXPECT_TRUE(host_.FileExists("3K0ABCDE.ZIP"));
}

// With an initialisation string longer than the modem's bare answer, the redial still dials.
TEST_F(DialerTest, BusyTwiceThenConnectRedialsAfterTheDelay) {
  Archives({"3K0ABCDE.ZIP"});
  // Two busy signals raise the redial count to 2, which does not exceed the 2 tries allowed, so
  // the third dial still takes place and connects.
  Board({{"3K0ABCDE.ZIP"}}, {Progress::kBusy, Progress::kBusy, Progress::kConnected});
  int64_t start = host_.clock().MonotonicMs();
  EXPECT_EQ(RunSysop({"/P1"}, Config(kLongInit, 2)), exit_code::kNone);
  EXPECT_EQ(network_->dialed.size(), 3u);
  // Two waits of the configured 30 seconds make 60000 ms; the paced modem commands only add to it.
  EXPECT_GE(ElapsedMs(start), 60000);
  std::string log = Log();
  EXPECT_NE(log.find("*** REDIAL TRY: 1 ***\r\n"), std::string::npos);
  EXPECT_NE(log.find("*** REDIAL TRY: 2 ***\r\n"), std::string::npos);
  EXPECT_NE(log.find("*** WAITING: 30 seconds ***\r\n"), std::string::npos);
  EXPECT_NE(log.find("*** Transfer Successful."), std::string::npos);
}

TEST_F(DialerTest, TooManyBusySignalsGiveUpAndKeepTheArchive) {
  struct Case {
    int tries;
    size_t dials;
  };
  // The tries count redials, not dials. With 2 tries the third busy signal raises the count to 3
  // and gives up after three dials; with 0 the first busy signal already does.
  for (Case c : {Case{2, 3}, Case{0, 1}}) {
    SysopFixture fixture;
    fixture.host_.WriteFile("3K0ABCDE.ZIP", "zip");
    fixture.network_->results = {Progress::kBusy, Progress::kBusy, Progress::kBusy};
    EXPECT_EQ(fixture.RunSysop({"/P1"}, Config(kLongInit, c.tries)), exit_code::kBusy);
    EXPECT_EQ(fixture.network_->dialed.size(), c.dials);
    EXPECT_NE(fixture.Log().find("*** TOO MANY REDIAL ATTEMPTS, Aborting ***"), std::string::npos);
    EXPECT_TRUE(fixture.host_.FileExists("3K0ABCDE.ZIP"));
  }
}

TEST_F(DialerTest, DialResultsThatEndTheRun) {
  struct Case {
    Progress result;
    std::string message;
    uint16_t code;
  };
  for (const Case& c :
       {Case{Progress::kNoDialTone, "*** NO DIAL TONE, Aborting ***", exit_code::kNoDialTone},
        Case{Progress::kNoCarrier, "*** NO CONNECTION, Aborting ***", exit_code::kNoConnection}}) {
    SysopFixture fixture;
    fixture.host_.WriteFile("3K0ABCDE.ZIP", "zip");
    fixture.network_->results = {c.result};
    EXPECT_EQ(fixture.RunSysop({"/P1"}, Config()), c.code);
    // The delivery log must name the archive even though no board was ever reached.
    EXPECT_NE(fixture.Log().find("Not delivered: 3K0ABCDE.ZIP"), std::string::npos);
    EXPECT_NE(fixture.Log().find(c.message), std::string::npos) << c.message;
    EXPECT_NE(fixture.Log().find("Port Closed."), std::string::npos);
  }
}

TEST_F(DialerTest, ABoardThatNeverSaysHangingUpTimesOutAfter125Seconds) {
  Archives({"3K0ABCDE.ZIP"});
  BoardScript script{{"3K0ABCDE.ZIP"}};
  // Leaves out the last step, so the dialogue answers the hang-up question and then waits for a
  // message that does not come.
  script.says_hanging_up = false;
  Board(script);
  // The archive has been delivered by then, so a timeout while hanging up is logged but does not
  // change the exit code.
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kNone);
  std::string log = Log();
  size_t success = log.find("*** Transfer Successful.");
  // This position also anchors the search for the time of day, which starts 12 characters earlier
  // to take in the stamp ahead of the message.
  size_t timeout = log.find("*** TIMEOUT, Aborting ***");
  ASSERT_NE(timeout, std::string::npos);
  EXPECT_LT(success, timeout);
  // 2280 ticks after the answer to "(H)ANG UP".
  EXPECT_NE(log.find("09:06:", timeout - 12), std::string::npos) << log;
}

TEST_F(DialerTest, CarrierLostMidScriptEndsTheDialogueAndKeepsTheArchive) {
  Archives({"3K0ABCDE.ZIP"});
  Board({{"3K0ABCDE.ZIP"}});
  // By then the dialogue has passed the graphics question, the last state in which it does not yet
  // check for carrier.
  network_->board->hang_up_after = 2;  // once it has the logon
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kCarrierLost);
  EXPECT_NE(Log().find("*** NO CARRIER ***"), std::string::npos);
  EXPECT_TRUE(uploader_.sent.empty());
  EXPECT_TRUE(host_.FileExists("3K0ABCDE.ZIP"));
}

TEST_F(DialerTest, AFailedTransferIsRecordedAndTheBoardIsStillAskedToHangUp) {
  Archives({"3K0ABCDE.ZIP"});
  Board({{"3K0ABCDE.ZIP"}});
  uploader_.send_status = 9902;
  // With no file acknowledged before the error, nothing may be deleted.
  uploader_.acknowledged_before_end = 0;
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kTransferFailed);
  EXPECT_NE(Log().find("*** Transfer FAILED: 9902\r\n"), std::string::npos);
  // A failed transfer still leads on to the hang-up state, so the board gets its H.
  EXPECT_NE(network_->board_seen->all_sent().find("H\r"), std::string::npos);
  EXPECT_TRUE(host_.FileExists("3K0ABCDE.ZIP"));
}

// In the first case the transfer itself succeeds but the second file is skipped, so only that one
// stays. In the second, one file is acknowledged before error 9902, so the other two stay. In the
// third all are acknowledged. SIZE_MAX sets no limit on the acknowledgements.
TEST_F(DialerTest, EachArchiveIsRemovedOnItsOwnAnswerAndASkippedOneIsKept) {
  struct Case {
    std::vector<std::string> skip;
    size_t acknowledged;
    comm::CommStatus status;
    std::vector<bool> kept;
    std::string message;
  };
  const std::vector<std::string> names = {"3K0ABCDE.ZIP", "3K1ABCDE.ZIP", "3K2ABCDE.ZIP"};
  const Case cases[] = {
      {{"3K1ABCDE.ZIP"}, SIZE_MAX, 0, {false, true, false}, "1 of 3 files not delivered"},
      {{}, 1, 9902, {false, true, true}, "*** Transfer FAILED: 9902"},
      {{}, SIZE_MAX, 0, {false, false, false}, "*** Transfer Successful."},
  };
  for (const Case& c : cases) {
    SysopFixture fixture;
    for (const std::string& name : names) fixture.host_.WriteFile(name, "zip");
    BoardScript script{names};
    fixture.network_->results = {Progress::kConnected};
    fixture.network_->board = std::make_shared<BoardLine>(BoardSteps(script));
    fixture.uploader_.skip = c.skip;
    fixture.uploader_.acknowledged_before_end = c.acknowledged;
    fixture.uploader_.send_status = c.status;
    // A single archive kept is enough to turn the exit code into a failed transfer.
    bool all = std::find(c.kept.begin(), c.kept.end(), true) == c.kept.end();
    EXPECT_EQ(fixture.RunSysop({"/P1"}, Config()),
              all ? exit_code::kNone : exit_code::kTransferFailed);
    std::string log = fixture.Log();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(fixture.host_.FileExists(names[i]), c.kept[i]) << c.message << " " << names[i];
      std::string sent_line = "Sent " + names[i] + ": 3 bytes, CRC-32 ";
      // The log must agree with the disk: a Sent line appears exactly for the archives that were
      // removed. Their size is 3 bytes because each holds the text zip.
      EXPECT_EQ(log.find(sent_line) != std::string::npos, !c.kept[i]) << names[i];
    }
    if (!c.skip.empty()) {
      EXPECT_NE(log.find("Skipped by the receiver: 3K1ABCDE.ZIP, kept for the next run."),
                std::string::npos);
    }
  }
}

TEST_F(DialerTest, CarrierLostDuringTheUploadEndsItWithin3SecondsAndKeepsTheArchive) {
  Archives({"3K0ABCDE.ZIP"});
  Board({{"3K0ABCDE.ZIP"}});
  uploader_.acknowledged_before_end = 0;
  // An error status comes back as well, yet the log has to give the lost carrier as the reason and
  // not just the number.
  uploader_.send_status = 2923;
  int64_t dropped = 0;
  // Runs inside the transfer, so the time is taken at the very moment the line drops.
  uploader_.during_send = [this, &dropped] {
    network_->board_seen->HangUp();
    dropped = host_.clock().MonotonicMs();
  };
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kTransferFailed);
  // The grace period of 55 ticks is about 3 seconds; the limit leaves roughly one more for the way
  // out.
  EXPECT_LE(ElapsedMs(dropped), 4000);
  std::string log = Log();
  EXPECT_NE(log.find("*** Transfer FAILED: carrier lost"), std::string::npos) << log;
  EXPECT_NE(log.find("Not delivered: 3K0ABCDE.ZIP (carrier lost during the upload)"),
            std::string::npos);
  EXPECT_TRUE(host_.FileExists("3K0ABCDE.ZIP"));
}

TEST_F(DialerTest, ABoardThatStopsAnsweringBeforeTheUploadEndsWith14) {
  Archives({"3K0ABCDE.ZIP"});
  network_->results = {Progress::kConnected};
  // The program sends N Q NS, which is not the answer this step waits for, so the board falls
  // silent and the state's time runs out.
  network_->board = std::make_shared<BoardLine>(
      std::vector<BoardLine::Step>{{"\r\nDO YOU WANT GRAPHICS (Y/N)? ", "never"}});
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kTimeout);
  EXPECT_NE(Log().find("*** TIMEOUT, Aborting ***"), std::string::npos);
  EXPECT_NE(
      Log().find(
          "Not delivered: 3K0ABCDE.ZIP (timeout: the board or the server did not answer in time)"),
      std::string::npos)
      << Log();
  EXPECT_TRUE(host_.FileExists("3K0ABCDE.ZIP"));
}

TEST_F(DialerTest, ABoardAskingForTheNameAgainRejectedTheLogOn) {
  Archives({"3K0ABCDE.ZIP"});
  network_->results = {Progress::kConnected};
  // The third step repeats the name prompt after the account name was sent. The dialogue has moved
  // on to the menus by then, where that prompt counts as a rejection.
  network_->board = std::make_shared<BoardLine>(
      std::vector<BoardLine::Step>{{"\r\nDO YOU WANT GRAPHICS (Y/N)? ", "N Q NS\r"},
                                   {"WHAT IS YOUR FIRST NAME? ", "DEMO BOARD\r"},
                                   {"\r\nUnknown user.\r\nWHAT IS YOUR FIRST NAME? ", "never"}});
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kLogOnRejected);
  EXPECT_NE(Log().find("*** LOG-ON REJECTED, Aborting ***"), std::string::npos);
  EXPECT_TRUE(uploader_.sent.empty());
  EXPECT_TRUE(host_.FileExists("3K0ABCDE.ZIP"));
}

TEST_F(DialerTest, AProtocolThatCannotBeSetUpEndsWith5) {
  Archives({"3K0ABCDE.ZIP"});
  Board({{"3K0ABCDE.ZIP"}});
  // Any status other than OK from the preparation ends the program before a file is offered to the
  // uploader.
  uploader_.prepare_status = 8;
  EXPECT_EQ(RunSysop({"/P1"}, Config()), exit_code::kProtocolSetup);
  EXPECT_NE(Log().find("Failed to initialize protocol: 8\r\n"), std::string::npos);
}

// Keys typed during the dialogue go to the line one by one; F10 ends it.
TEST_F(DialerTest, TheSysOpPicksTheModemTypesToTheBoardAndF10EndsTheDialogue) {
  Archives({"3K0ABCDE.ZIP"});
  network_->results = {Progress::kConnected};
  // The board shows no prompt, so the dialogue sends no answer of its own and whatever the board
  // receives was typed.
  network_->board = std::make_shared<BoardLine>(std::vector<BoardLine::Step>{{"", "never"}});
  // The second 1 picks the modem in the port selection, and ATZ is typed once the dialogue runs;
  // the first 1 is used up before the port selection.
  host_.keyboard().Type("1\r1\rATZ");
  host_.keyboard().PressExtended(platform::scan::kF10);
  // The lone carriage return answers the Press ENTER prompt after the dialogue, and the 3 goes to
  // the program after that.
  host_.keyboard().Type("\r3\r");
  // Stopping the dialogue from the keyboard records no failure, so the exit code stays at none.
  EXPECT_EQ(RunSysop({}, Config("ATZ")), exit_code::kNone);
  EXPECT_EQ(network_->board_seen->all_sent(), "ATZ");
  EXPECT_NE(Log().find("Opening Port #1, IRQ: 0, BaseAddr: 0\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Port Closed.\r\n"), std::string::npos);
}

TEST_F(DialerTest, APortThatDoesNotOpenEndsWith2) {
  Archives({"3K0ABCDE.ZIP"});
  // A port number the communication layer refuses, so the run fails at the opening and no dial
  // result or board is needed.
  EXPECT_EQ(RunSysop({"/P1", "/F"}, "MERCHANTCODE=ABCDE\r\nMODEM=5,19200,N,0,0,ATZ,ATDT1\r\n"),
            exit_code::kPortOpen);
  EXPECT_NE(Log().find("Using FOSSIL driven communications.\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Error Opening Port.\r\n"), std::string::npos);
  EXPECT_NE(Log().find("COM5: Out-of-range port number\r\n"), std::string::npos);
}

TEST_F(DialerTest, NoModemEntryForTheAutomaticRunEndsWith3) {
  Archives({"3K0ABCDE.ZIP"});
  // Only entry 1 names a port. An automatic run has nobody to ask for another, so it ends before
  // any port is opened.
  EXPECT_EQ(RunSysop({"/P5"}, Config()), exit_code::kNoModemChosen);
}

}  // namespace
}  // namespace pyxsysop
