/*
 * Plays whole calls against the debit door one key at a time and checks what they leave behind.
 * Keys pass through the door to its flow, which moves from state to state; the tests then look at
 * the state, the answer buffer, the debit, the bytes sent, the log, the day file and the exit
 * code. The clock, files and screen belong to a test door, so a test can fix the date or make a
 * write fail. Settings are changed before the session starts, and Sent() is often called just to
 * drop earlier output, so that the next check sees the bytes of one step.
 */
#include "pyxpl/debit_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/door_test_support.h"
#include "platform/fake_faulty_files.h"
#include "platform/run_time_error.h"
#include "pyxpl/debit_door.h"

namespace pyxpl {
namespace {

using kit::testing::CountOf;

constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";
// Every answer of a checking debit, from the welcome to the edit menu.
constexpr const char* kAllAnswers =
    "\r\rBob Smith\r12 Elm Street\rReno\rNV\r89501\r3105551234\r123456789\r022960\r"
    "First Bank\r123456780\rc\r1234567890\r25\r";

class DebitFlowTest : public testing::Test {
 protected:
  // This clock gives the record its date: March 5, 1996 is written as 03/05/96.
  DebitFlowTest() : t_(platform::DateTime{1996, 3, 5, 10, 30, 0, 0, 2}) {
    t_.OpenLog();
    // The merchant code is part of the day file's name, 350PL123.CLV, as well as a field of the
    // record.
    flow_.config().merchant.pl_merchant_code = "PL123";
    flow_.config().processor_address = "P.O. Box 1000, Springfield, IL 62701";
    flow_.config().processor_phone = "1-800-555-0100";
  }
  // The three calls must come in this order. Tests change the config first, and PrepareSession
  // throws when the day file cannot be written.
  void Start() {
    flow_.StartUp();
    flow_.PrepareSession();
    flow_.ShowFirstScreen();
  }
  // One string may cross several questions, because each character goes to whatever state the one
  // before it left current.
  void Type(std::string_view keys) {
    for (char c : keys) flow_.HandleKey(static_cast<uint8_t>(c));
  }
  State state() { return flow_.flow().state(); }
  const DebitTransaction& debit() { return flow_.flow().debit(); }
  std::string Sent() { return t_.Sent(); }
  std::string File() { return t_.host.ReadFile("350PL123.CLV"); }

  // Must stay declared before flow_: members are built in order, and flow_ is built from t_.door.
  kit::testing::TestDoor t_;
  DebitDoor flow_{t_.door};
};

TEST_F(DebitFlowTest, AgreedDebitIsOneLineOfTheDayFileAndExitCodeOne) {
  Start();
  // The first two Enters of the answers pass the welcome and the routing notice; the name is the
  // first question.
  Type(kAllAnswers);
  ASSERT_EQ(state(), State::kEditMenu);
  Type("Q\r");
  ASSERT_EQ(state(), State::kAuthorization);
  EXPECT_FALSE(flow_.flow().window_on());
  // Typed in lower case, the word stands in the buffer as capitals.
  Type("agree");
  EXPECT_EQ(flow_.flow().buffer().text, "AGREE");
  Sent();
  Type(kEnter);
  EXPECT_TRUE(flow_.Finished());
  EXPECT_EQ(t_.door.session_exit_code(), 1);
  // Shows the conversions on the way to the file: birth date 022960 becomes 02/29/60, amount 25
  // becomes 25.00, and account type c gives code 27. Text such as the name is quoted, while the
  // numbers typed for phone and account are bare.
  EXPECT_EQ(File(),
            "03/05/96,123456789,02/29/60,\"Bob Smith\",3105551234,\"12 Elm Street\",\"Reno\","
            "\"NV\",\"89501\",\"\",PL123,\"\",25.00,\"\",1234567890,\"\",27,\"\",\"123456780\","
            "\"First Bank\"\r\n");
  std::string sent = Sent();
  EXPECT_NE(sent.find("Transaction completed..."), std::string::npos);
  EXPECT_NE(sent.find("Returning to BBS..."), std::string::npos);
}

TEST_F(DebitFlowTest, RefusedSignaturesAbortAndWriteNothing) {
  // "agre" is here because a mere beginning of the agreeing word must not count as consent.
  for (const char* word : {"ABORT", "agre", "NO"}) {
    // Each word needs a fresh door object, since the flow before it has finished; the settings are
    // copied from the fixture's.
    DebitDoor flow(t_.door);
    flow.config() = flow_.config();
    flow.StartUp();
    flow.PrepareSession();
    flow.ShowFirstScreen();
    for (char c : std::string(kAllAnswers) + "Q\r" + word) flow.HandleKey(static_cast<uint8_t>(c));
    Sent();
    flow.HandleKey('\r');
    EXPECT_TRUE(flow.Finished()) << word;
    EXPECT_NE(Sent().find("Transaction Aborted..."), std::string::npos);
  }
  // Checked once after the loop: all three runs share t_.door, so a stored debit in any of them
  // would show here.
  EXPECT_EQ(t_.door.session_exit_code(), 0);
  EXPECT_FALSE(t_.host.FileExists("350PL123.CLV"));
}

TEST_F(DebitFlowTest, EnterAloneAtTheSignatureRingsTheBell) {
  Start();
  Type(std::string(kAllAnswers) + "Q\r");
  Sent();
  // Esc does not step back from the signature. The exact comparison below allows one bell for both
  // keys together and no other output.
  Type(std::string(kEsc) + kEnter);
  EXPECT_EQ(state(), State::kAuthorization);
  EXPECT_EQ(Sent(), "\a");
}

// A day file the door cannot write (here a directory in its place; the same for one owned by
// another user) stops the door before its first question, saying which file and why.
TEST_F(DebitFlowTest, ADayFileThatCannotBeWrittenStopsTheDoorBeforeTheFirstQuestion) {
  // A directory under the day file's name makes opening it for appending fail.
  ASSERT_EQ(mkdir((t_.host.dir() + "/350PL123.CLV").c_str(), 0700), 0);
  flow_.StartUp();
  EXPECT_THROW(flow_.PrepareSession(), platform::RunTimeError);
  EXPECT_TRUE(t_.door.start_up_failed());
  EXPECT_NE(t_.host.failures().find("Cannot write the day file 350PL123.CLV: access denied"),
            std::string::npos)
      << t_.host.failures();
  EXPECT_NE(t_.Log().find("Cannot write the day file 350PL123.CLV"), std::string::npos);
}

TEST_F(DebitFlowTest, MenuAbortLeavesWithoutWriting) {
  Start();
  Type(std::string(kAllAnswers) + "a\r");
  EXPECT_TRUE(flow_.Finished());
  EXPECT_NE(Sent().find("Aborting Transaction..."), std::string::npos);
  EXPECT_FALSE(t_.host.FileExists("350PL123.CLV"));
  EXPECT_EQ(t_.door.session_exit_code(), 0);
}

TEST_F(DebitFlowTest, EscapeChainsBackToTheWelcomeAndOut) {
  Start();
  Type("\r\rBob Smith\r12 Elm Street\r");
  ASSERT_EQ(state(), State::kCity);
  Sent();
  Type(kEsc);
  EXPECT_EQ(state(), State::kAddress);
  EXPECT_NE(Sent().find("[ESC]\r\n"), std::string::npos);
  Type(kEsc);
  EXPECT_EQ(state(), State::kName);
  // Drops the echo of the Esc that led from the address to the name, so the next check covers just
  // the step from the name to the notice, which echoes nothing.
  Sent();
  Type(kEsc);
  EXPECT_EQ(state(), State::kRoutingNotice);
  EXPECT_EQ(Sent().find("[ESC]\r\n"), std::string::npos);
  Type(kEsc);
  EXPECT_EQ(state(), State::kWelcome);
  Type(kEsc);
  EXPECT_TRUE(flow_.Finished());
  EXPECT_EQ(t_.door.session_exit_code(), 0);
}

TEST_F(DebitFlowTest, MenuChoicesReturnToTheMenuAfterTheirChain) {
  Start();
  Type(kAllAnswers);
  // Choice 3 runs city, state and zip in turn before the menu comes back.
  Type("3\r");
  EXPECT_TRUE(flow_.flow().edit_mode());
  EXPECT_EQ(state(), State::kCity);
  EXPECT_EQ(flow_.flow().buffer().text, "Reno");
  Type(kEsc);  // does nothing while editing
  EXPECT_EQ(state(), State::kCity);
  // An edited question starts with its stored answer, so four backspaces remove "Reno" before the
  // new city is typed.
  Type("\b\b\b\bSparks\r");
  EXPECT_EQ(state(), State::kStateCode);
  Type(kEnter);
  EXPECT_EQ(state(), State::kZip);
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
  EXPECT_EQ(debit().city, "Sparks");

  Type("5\r");
  EXPECT_EQ(state(), State::kAccountType);
  Type("s\r");
  EXPECT_EQ(state(), State::kAccountNumber);
  EXPECT_EQ(flow_.flow().buffer().text, "1234567890");
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
  EXPECT_EQ(debit().account_type, "S");

  Type("9\r");
  // The stored digits 3105551234 come back with dashes for editing, and Enter accepts them in that
  // form.
  EXPECT_EQ(flow_.flow().buffer().text, "310-555-1234");
  Type(kEnter);
  Type("7\r");
  EXPECT_EQ(flow_.flow().buffer().text, "123-45-6789");
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
  // The whole choice must match: "Q1" begins with the valid Q and still does not lead to the
  // signature.
  for (const char* other : {"0\r", "11\r", "Q1\r"}) {
    Type(other);
    EXPECT_EQ(state(), State::kEditMenu) << other;
  }
  Sent();
  Type(kEnter);
  EXPECT_EQ(Sent(), "\a");
}

TEST_F(DebitFlowTest, RejectedAnswerWithAMessageIsAskedAnew) {
  Start();
  Type("\r\rBob Smith\r12 Elm Street\rReno\rNV\r00000");
  Sent();
  Type(kEnter);
  EXPECT_EQ(state(), State::kZip);
  // A refused answer is emptied from the buffer and does not reach the debit.
  EXPECT_EQ(flow_.flow().buffer().text, "");
  EXPECT_NE(Sent().find("Invalid Zip Code"), std::string::npos);
  EXPECT_EQ(debit().zip, "");
}

TEST_F(DebitFlowTest, AFailedWriteSaysNotStoredAndNeverCompleted) {
  platform::FaultyFileSystem faulty(t_.host.files());
  t_.host.platform().files = &faulty;
  // Only writes fail, so the session can still start and the error first appears when the agreed
  // debit is stored.
  faulty.FailAll(platform::FaultyFileSystem::Op::kWrite, platform::dos::kDiskFull);
  Start();
  Type(kAllAnswers);
  Type("Q\ragree");
  Sent();
  // Stays 0 if nothing is thrown, which then fails the comparison with the disk-full code.
  uint16_t code = 0;
  try {
    Type(kEnter);
  } catch (const platform::RunTimeError& error) {
    code = error.code();
  }
  EXPECT_EQ(code, platform::dos::kDiskFull);
  std::string sent = Sent();
  EXPECT_NE(sent.find("could NOT be stored"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Transaction completed"), std::string::npos) << sent;
  // The door is marked as having stored a debit after the write returns, so a write that throws
  // leaves the exit code at 0.
  EXPECT_EQ(t_.door.session_exit_code(), 0);
  EXPECT_EQ(File(), "");
}

TEST_F(DebitFlowTest, ForcedAmountIsShownNotAsked) {
  flow_.config().hand_off.force_amount = "12.5";
  Start();
  std::string answers = kAllAnswers;
  // Cuts the last three characters, "25" and its Enter.
  answers.resize(answers.size() - 3);  // the amount is not typed
  Type(answers);
  ASSERT_EQ(state(), State::kFixedAmount);
  // The forced "12.5" is already brought to two decimals when the amount is shown.
  EXPECT_EQ(debit().amount, "12.50");
  EXPECT_NE(Sent().find("Transaction Amount:"), std::string::npos);
  Type(kEsc);
  EXPECT_EQ(state(), State::kAccountNumber);
  Type("1234567890\r");
  EXPECT_EQ(state(), State::kFixedAmount);
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
  Type("6\r");
  EXPECT_EQ(state(), State::kFixedAmount);
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
}

TEST_F(DebitFlowTest, HandOffValuesPrefillTheFirstQuestions) {
  flow_.config().hand_off.temp_name = "Jane Payer";
  flow_.config().hand_off.temp_phone = "3105551234";
  Start();
  Type("\r\r");
  EXPECT_EQ(flow_.flow().buffer().text, "Jane Payer");
  Type("\r12 Elm Street\rReno\rNV\r89501\r");
  EXPECT_EQ(flow_.flow().buffer().text, "3105551234");
  Sent();
  // The handed-off phone is ten digits without dashes, unlike the 310-555-1234 an edit starts
  // from, so Enter leaves the question open.
  Type(kEnter);  // not in the typed form: the caller must correct it
  EXPECT_EQ(state(), State::kPhone);
}

TEST_F(DebitFlowTest, PlainCallerGetsNoCursorPlacementOrFrame) {
  // Both frame files exist, so their absence from the output comes from the plain caller and not
  // from a missing file.
  t_.host.WriteFile("PYXPL.BBS", "FRAME\r\n");
  t_.host.WriteFile("PYXPL2.BBS", "REPAIR\r\n");
  t_.PlainCaller();
  Start();
  Type(kAllAnswers);
  std::string sent = Sent();
  EXPECT_EQ(sent.find("FRAME"), std::string::npos);
  EXPECT_EQ(sent.find("REPAIR"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b["), std::string::npos);
  EXPECT_NE(sent.find("Enter your name or company name..."), std::string::npos);
}

TEST_F(DebitFlowTest, AnsiCallerGetsTheFrameAndAClearedWindow) {
  t_.host.WriteFile("PYXPL.BBS", "FRAME\r\n");
  t_.host.WriteFile("PYXPL2.BBS", "REPAIR");
  Start();
  EXPECT_TRUE(flow_.flow().window_on());
  std::string sent = Sent();
  EXPECT_EQ(CountOf(sent, "FRAME"), 1);
  // Row 8, column 9 is the first cell inside the frame: one below the border in row 7, one right
  // of the wall in column 8.
  EXPECT_NE(sent.find("\x1b[8;9f"), std::string::npos);  // the window's first row
  Type("\r");
  EXPECT_GE(CountOf(Sent(), "REPAIR"), 1);
}

// The frame: border rows 7 and 18, walls in columns 8 and 79 between them, as the sample's
// PYXPL.BBS draws it; PYXPL2.BBS mends the right wall of a cleared row.
std::string FrameRow(char edge, char fill) {
  // Seven blanks put the left edge in column 8; 70 fill characters cover columns 9 to 78, and the
  // right edge lands in column 79.
  return std::string(7, ' ') + edge + std::string(70, fill) + edge + "\r\n";
}

// The window is cleared when it is full (the sixth question on): its clearing must stop at the
// window's last row, above the bottom border.
TEST_F(DebitFlowTest, FrameStaysWholeThroughEveryQuestion) {
  std::string frame = "@CLS@";
  // Six line ends move from row 1 to row 7, where the top border belongs.
  for (int row = 1; row <= 6; ++row) frame += "\r\n";
  frame += FrameRow('+', '=');
  for (int row = 8; row <= 17; ++row) frame += FrameRow('|', ' ');
  frame += FrameRow('+', '=');
  t_.host.WriteFile("PYXPL.BBS", frame);
  // Written from column 9, the 70 blanks end in column 78 and the wall falls in column 79.
  t_.host.WriteFile("PYXPL2.BBS", std::string(70, ' ') + "|");
  Start();
  std::string bottom = t_.screen().RowText(18).substr(0, 79);
  EXPECT_EQ(bottom, FrameRow('+', '=').substr(0, 79));
  // Up to the edit menu, row by row; every screen keeps the border.
  for (char key : std::string(kAllAnswers)) {
    // Keys go in singly so that a failure names the state in which the border was first damaged.
    Type(std::string(1, key));
    ASSERT_EQ(t_.screen().RowText(18).substr(0, 79), bottom)
        << "after " << static_cast<int>(state());
  }
  EXPECT_EQ(state(), State::kEditMenu);
  for (int row = 8; row <= 17; ++row) {
    // Index 78 is column 79, as the row text counts from 0.
    EXPECT_EQ(t_.screen().RowText(row)[78], '|') << "right wall of row " << row;
  }
}

}  // namespace
}  // namespace pyxpl
