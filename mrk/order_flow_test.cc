/*
 * Drives the order entry flow key by key, as a caller would, against a fake host whose files and
 * processes live in the test. The fixture writes a small catalog and a configuration, and its
 * helpers answer the questions and buy items, so most tests begin at the main menu with a known
 * cart. The payment door is played by a recording process runner: a test sets its result
 * beforehand and can look at or change files while it "runs". Checks then read the flow's state,
 * the text sent to the caller, the log and the files left behind. Fault tests put a failing file
 * system in front of the fake one for the checkout and take it away again before reading the
 * results.
 */
#include "mrk/order_flow.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>

#include "kit/door_test_support.h"
#include "mrk/catalog.h"
#include "mrk/payment_door.h"
#include "platform/exit_chain.h"
#include "platform/fake_faulty_files.h"
#include "platform/run_time_error.h"

namespace mrk {
namespace {

using kit::testing::TestDoor;

constexpr char kEnter = 13;
constexpr char kEscape = 27;
constexpr char kBackspace = 8;

// The first text becomes the item's name in the cart, the second its description. The three flags
// decide whether tax and shipping are added and whether the quantity is asked for.
CatalogItem Item(const std::string& name, double price, double weight, uint8_t taxable,
                 uint8_t shipped, uint8_t ask_quantity) {
  CatalogItem item;
  item.texts[0] = name;
  item.texts[1] = name + " description";
  item.price = Real48::FromDouble(price);
  item.weight = Real48::FromDouble(weight);
  item.taxable = taxable;
  item.shipped = shipped;
  item.ask_quantity = ask_quantity;
  return item;
}

// The items differ on purpose: the widget is taxed, shipped and sold in any quantity, the manual
// has none of the three, and the gold bar costs so much that two of them are refused.
std::string SampleCatalog() {
  Catalog catalog;
  CatalogCategory gadgets;
  gadgets.texts[0] = "Gadgets";
  gadgets.texts[1] = "Things that go";
  gadgets.items = {Item("Widget", 10.00, 2, 1, 1, 1), Item("Manual", 5.00, 1, 0, 0, 0),
                   Item("Gold bar", 9999.99, 0, 0, 0, 1)};
  catalog.categories = {gadgets};
  return EncodeCatalog(catalog);
}

// The tests expect the hand-off file to begin with exactly this text, so it is compared as a whole
// in the paid checkout.
constexpr std::string_view kConfig = "MRKTITLE=Widget World\r\nMRKPROGRAM=PYX\r\n";

class OrderFlowTest : public ::testing::Test {
 protected:
  // The flow reads config_, which is filled directly here; PYX.CFG is written as well because the
  // checkout copies it into the hand-off file. An 8 percent tax, 5 flat for shipping and 0.5 per
  // pound give the totals the tests expect.
  OrderFlowTest() {
    t_.host.WriteFile("CATALOG.MRK", SampleCatalog());
    t_.host.WriteFile("PYX.CFG", std::string(kConfig));
    t_.door.config.config_file_name = "PYX.CFG";
    OrderConfig& config = config_;
    config.mrk_title = "Widget World";
    config.mrk_program = "PYX";
    config.mrk_tax_rate = 8;
    config.mrk_ship_flat = 5;
    config.mrk_ship_pound = 0.5;
    config.mrk_tax_state = "California";
    // The door's own argument turns up in the batch file's command line, "PYX LOCAL MRKCFG.1".
    t_.door.arguments = kit::DoorArguments{{"LOCAL"}};
    t_.OpenLog();
  }

  void Type(std::string_view keys) {
    for (char c : keys) flow_.HandleKey(static_cast<uint8_t>(c));
  }
  // Sends the text followed by ENTER. An empty text submits an empty answer, as for the second
  // address line.
  void Answer(std::string_view text) {
    Type(text);
    Type(std::string(1, kEnter));
  }
  // Leaves the flow at the main menu with a United States customer who pays tax. The country is
  // missing from the answers because the PYX door does not ask for it, and the phone is typed
  // without dashes because the field adds them.
  void StartAndAnswerAll() {
    flow_.Start();
    Answer("Jane Q Public");
    Type("Y");
    Type(std::string(1, kEnter));
    Answer("42 Wallaby Way");
    Answer("");
    Answer("Sydney");
    Answer("ca");
    Answer("90210");
    Answer("3105551234");
  }
  // From the main menu: category 1, item n, yes, quantity.
  void Buy(int item, std::string_view quantity) {
    // Pass an empty quantity for an item that does not ask for one, such as the manual. Otherwise
    // the extra ENTER would answer the quantity question and every later key would reach the wrong
    // state.
    Answer("B");
    Answer("1");
    Answer(std::to_string(item));
    Type("Y");
    Type(std::string(1, kEnter));
    if (!quantity.empty()) Answer(quantity);
    Type(std::string(1, kEnter));  // after the item total
    Answer("Q");                   // item list -> category list
    Answer("Q");                   // -> main menu
  }

  TestDoor t_;
  OrderConfig config_;
  // Must stay the last member: it keeps references to the door and the configuration, which
  // therefore have to be built before it and destroyed after it.
  OrderFlow flow_{t_.door, config_};
};

TEST_F(OrderFlowTest, QuestionsFillTheAccount) {
  StartAndAnswerAll();
  EXPECT_EQ(flow_.state(), State::kMainMenu);
  const CustomerAccount& a = flow_.account();
  EXPECT_EQ(a.name, "Jane Q Public");
  EXPECT_EQ(a.country, "1");  // not asked: the payment door takes United States payers only
  EXPECT_TRUE(a.tax_resident);
  EXPECT_EQ(a.address2, "");
  EXPECT_EQ(a.state, "ca");
  EXPECT_EQ(a.phone, "310-555-1234");
  std::string sent = t_.Sent();
  EXPECT_NE(sent.find("Are you a resident of "), std::string::npos);
  // The country choices would have shown this name, so its absence proves that the question was
  // skipped and not just answered.
  EXPECT_EQ(sent.find("United States"), std::string::npos);
}

TEST_F(OrderFlowTest, QuestionKeyRules) {
  flow_.Start();
  Type(std::string(1, kEscape));
  EXPECT_EQ(flow_.state(), State::kName);
  Answer("Jane Q");  // 6 characters: refused
  EXPECT_EQ(flow_.state(), State::kName);
  // The refused "Jane Q" is still in the field, so one more letter makes the 7 characters a name
  // needs.
  Answer("P");
  EXPECT_EQ(flow_.state(), State::kTaxResidency);
  t_.Sent();
  // Each letter replaces the one before, so three keys leave the single answer "Y".
  Type("YNY");
  EXPECT_EQ(flow_.answer(), "Y");
  Type(std::string(1, kEnter));
  Type(std::string(1, kEscape));  // back from the first address line to the tax question
  EXPECT_EQ(flow_.state(), State::kTaxResidency);
  Type("N");
  Type(std::string(1, kEnter));
  EXPECT_FALSE(flow_.account().tax_resident);
  Answer("42 Wallaby Way");
  Answer("");
  Answer("Sydney");
  Answer("c1a");  // digits are refused in the state
  EXPECT_EQ(flow_.account().state, "ca");
  // Seven digits are typed, but a United States code stops at 5, so the last two are dropped.
  Answer("9021099");
  EXPECT_EQ(flow_.account().zip, "90210");
  // The "x" is refused and the dashes come by themselves, after the third and the sixth digit.
  Type("310555x1234");
  EXPECT_EQ(flow_.answer(), "310-555-1234");
  Type(std::string(4, kBackspace));
  EXPECT_EQ(flow_.answer(), "310-555-");
  Type(std::string(1, kBackspace));
  EXPECT_EQ(flow_.answer(), "310-55");  // the dash went with the sixth digit
}

TEST_F(OrderFlowTest, OtherPaymentDoorsAskTheCountry) {
  // The flow holds a reference to config_, so a change made after its construction still counts.
  config_.mrk_program = "OTHERPAY";
  flow_.Start();
  Answer("Jane Q Public");
  EXPECT_EQ(flow_.state(), State::kCountry);
  // "4" fits the field but is no choice. It stays there, full at one character, so it has to be
  // erased before "2" can be typed.
  Answer("4");
  EXPECT_EQ(flow_.state(), State::kCountry);
  Type(std::string(1, kBackspace));
  Answer("2");
  EXPECT_EQ(flow_.state(), State::kAddress1);  // no tax question outside the US
  // ESC skips the tax question on the way back as well, so the country comes up and not the tax
  // question.
  Type(std::string(1, kEscape));
  EXPECT_EQ(flow_.state(), State::kCountry);
  Answer("2");
  Answer("1 Rue Principale");
  Answer("");
  Answer("Montreal");
  Answer("QC");
  Answer("H2X1Y45");
  EXPECT_EQ(flow_.account().zip, "H2X1Y4");
}

TEST_F(OrderFlowTest, CartTakesPurchasesAndRemovesLines) {
  StartAndAnswerAll();
  Buy(1, "3");
  Buy(2, "");
  // next_line() is the number the next purchase would get. Lines count from 1, so 3 means two
  // lines are in the cart.
  ASSERT_EQ(flow_.cart().next_line(), 3);
  EXPECT_EQ(flow_.cart().Line(1).quantity, 3);
  // Three widgets cost 30.00. Tax of 8 percent adds 2.40, and shipping adds 5 flat plus 6 pounds
  // at 0.5, which is 8.00, for 40.40 in all. The manual adds just its 5.00, hence the total of
  // 45.40.
  EXPECT_EQ(FormatAmount(flow_.cart().Line(1).line_total), "40.40");
  EXPECT_EQ(flow_.cart().Line(2).quantity, 1);
  EXPECT_EQ(FormatAmount(flow_.cart().Total()), "45.40");
  t_.Sent();
  flow_.Enter(State::kMainMenu);
  std::string screen = t_.Sent();
  EXPECT_NE(screen.find("   1Widget"), std::string::npos) << screen;
  EXPECT_NE(screen.find("$      45.40"), std::string::npos) << screen;
  Answer("R");
  Answer("1");
  EXPECT_EQ(flow_.cart().Line(1).item_name, "Manual");
  Answer("R");
  Answer("1");
  EXPECT_TRUE(flow_.cart().Empty());
  // With the last line gone the same state shows the main menu again instead of the cart.
  EXPECT_NE(t_.Sent().find("Main Menu"), std::string::npos);
}

TEST_F(OrderFlowTest, QuantityZeroAndTheLineLimit) {
  StartAndAnswerAll();
  Answer("B");
  Answer("1");
  Answer("1");
  Type("Y");
  Type(std::string(1, kEnter));
  // Quantity 0 buys nothing and goes back to the item's detail screen; ENTER there leads on to the
  // item list, where the next item is picked.
  Answer("0");
  EXPECT_EQ(flow_.state(), State::kItemDetail);
  EXPECT_TRUE(flow_.cart().Empty());
  Type(std::string(1, kEnter));
  Answer("3");  // the gold bar, 9999.99 each
  Type("Y");
  Type(std::string(1, kEnter));
  // Two bars come to 19999.98, which the cart refuses whole: no line is added.
  Answer("2");
  EXPECT_NE(t_.Sent().find("Transaction NOT accepted."), std::string::npos);
  EXPECT_TRUE(flow_.cart().Empty());
}

TEST_F(OrderFlowTest, PaidCheckoutWritesTheReceiptAndEmptiesTheCart) {
  StartAndAnswerAll();
  Buy(1, "3");
  Buy(2, "");
  std::string hand_off;
  std::string batch;
  platform::RecordingProcessRunner& runner = t_.host.processes();
  // The pair is the DOS error and the errorlevel the child returns. Error 0 with errorlevel 1 is
  // the result that counts as paid.
  runner.results = {{0, 1}};
  // The hand-off files exist only while the child runs, so their contents must be caught in this
  // callback; after the checkout they are gone.
  runner.on_run = [&](const platform::RecordingProcessRunner::Call&) {
    hand_off = t_.host.ReadFile("MRKCFG.1");
    batch = t_.host.ReadFile("PYX!1.BAT");
    EXPECT_EQ(t_.host.ReadFile("MRK1.BBS"),
              "@0F@  Total passed from Widget World: @0E@$45.40\r\n\r\n");
    // Plays the payment door writing to its own log. The lines are appended to what is already
    // there, and the checks below expect them in the sales log and the door's log but not in the
    // caller's receipt.
    std::string log = t_.host.ReadFile("PYXLOG.1");
    t_.host.WriteFile("PYXLOG.1", log + "child line 1\r\nchild line 2\r\n");
  };
  Answer("C");
  Answer("1");
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].command_tail, "/C PYX!1.BAT");
  EXPECT_EQ(hand_off.substr(0, kConfig.size()), kConfig);
  EXPECT_NE(hand_off.find("ForceAmount=45.40\r\nForceDisp=MRK1.BBS\r\nTempName=Jane Q Public\r\n"),
            std::string::npos);
  EXPECT_EQ(batch, "@ECHO OFF\r\nPYX LOCAL MRKCFG.1\r\n");
  for (const char* gone : {"MRKCFG.1", "PYX!1.BAT", "MRK1.BBS"}) {
    EXPECT_FALSE(t_.host.FileExists(gone)) << gone;
  }
  EXPECT_TRUE(flow_.cart().Empty());
  // The log shows the catalog being unloaded for the child's run, so a catalog here means it was
  // loaded again afterwards.
  EXPECT_NE(flow_.catalog(), nullptr);
  EXPECT_EQ(flow_.state(), State::kReceiptProtocol);

  std::string receipt = t_.host.ReadFile("RECEIPT.1");
  std::string sales = t_.host.ReadFile("SALESLOG.1");
  EXPECT_EQ(receipt.substr(0, 21), "==[ Sales Receipt ]==");
  EXPECT_NE(receipt.find("Jane Q Public (BBS: "), std::string::npos);
  EXPECT_NE(receipt.find("Date: 01/03/96\r\n"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("Sydney, ca 90210\r\n310-555-1234\r\n"), std::string::npos) << receipt;
  // The 61 spaces and the 19 characters of the total end the line at column 80.
  EXPECT_NE(receipt.find(std::string(61, ' ') + "Total: $      45.40\r\n\r\n"), std::string::npos);
  EXPECT_EQ(receipt.find("child line"), std::string::npos);
  // 83 is the 79 signs of the rule plus two line ends of 2 characters each. The sales log has the
  // same block as the receipt, with the child's lines put in just before that rule.
  size_t body = receipt.size() - 83;  // the closing rule and empty line
  EXPECT_EQ(sales, receipt.substr(0, body) + "child line 1\r\nchild line 2\r\n\r\n" +
                       std::string(79, '=') + "\r\n\r\n");

  std::string log = t_.Log();
  for (const char* line :
       {"Unloading catalog...", "Shelling: (built-in batch interpreter) /C PYX!1.BAT",
        "==[ RUNNING PYX ]========================\r\n", "Returned, DOS Error: 0, Errorlevel: 1"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The order matters as well as the text: the heading comes first, then the child's own lines,
  // then its result.
  EXPECT_LT(log.find("RUNNING PYX"), log.find("child line 1"));
  EXPECT_LT(log.find("child line 2"), log.find("Returned,"));

  Type("x");  // local mode: any key drops the receipt
  EXPECT_FALSE(t_.host.FileExists("RECEIPT.1"));
  EXPECT_EQ(flow_.state(), State::kMainMenu);
}

// Only a receipt the caller's program took is deleted: a skipped one is named and stays for the
// next try, as after a failed transfer.
TEST_F(OrderFlowTest, ASkippedReceiptStaysForAnotherTry) {
  StartAndAnswerAll();
  Buy(1, "1");
  t_.host.processes().results = {{0, 1}};
  Answer("C");
  Answer("1");
  ASSERT_EQ(flow_.state(), State::kReceiptProtocol);
  // The port is changed after the payment, so the checkout itself ran in local mode. Entering the
  // state again is needed to show the menu and start its field.
  t_.door.port_choice.port_number = 1;  // a caller on a line: the protocol menu
  flow_.Enter(State::kReceiptProtocol);
  std::vector<ReceiptResult> results = {ReceiptResult::kSkipped, ReceiptResult::kFailed,
                                        ReceiptResult::kSent};
  size_t sends = 0;
  flow_.set_receipt_sender([&](char protocol, const std::string& name) {
    // The caller types a small "z"; the field turns it into the capital letter that the sender and
    // the protocol table use.
    EXPECT_EQ(protocol, 'Z');
    EXPECT_EQ(name, "RECEIPT.1");
    return results[sends++];
  });
  t_.Sent();
  for (ReceiptResult result : results) {
    // One answer is enough on each round because a skipped or failed transfer goes back to the
    // menu with an empty field.
    Answer("z");
    std::string sent = t_.Sent();
    bool skipped = sent.find("skipped the receipt") != std::string::npos;
    EXPECT_EQ(skipped, result == ReceiptResult::kSkipped) << sent;
    EXPECT_EQ(t_.host.FileExists("RECEIPT.1"), result != ReceiptResult::kSent);
    EXPECT_EQ(flow_.state(),
              result == ReceiptResult::kSent ? State::kReceiptDone : State::kReceiptProtocol);
  }
  EXPECT_EQ(sends, 3u);
}

// The BBS ends the order door (SIGTERM, or a hang-up) while the payment door runs and has
// taken the money: the sale is still recorded, and the door ends only after that.
TEST_F(OrderFlowTest, ATerminationWhileThePaymentDoorRunsStillRecordsThePaidSale) {
  StartAndAnswerAll();
  Buy(1, "3");
  platform::RecordingProcessRunner& runner = t_.host.processes();
  runner.results = {{0, 1}};
  runner.on_run = [&](const platform::RecordingProcessRunner::Call&) {
    // The request comes from inside the child's run, at the point where the payment has been taken
    // but nothing has been recorded yet.
    platform::RequestTermination(SIGTERM);
  };
  uint16_t code = 0;
  try {
    Answer("C");
    Answer("1");
    // Raises the pending request if the checkout has not already done so, so the test gets its
    // error at either place.
    platform::ThrowIfTerminationRequested();
  } catch (const platform::RunTimeError& error) {
    code = error.code();
  }
  // The code starts at 0, so this also fails if no error was thrown at all.
  EXPECT_EQ(code, platform::stop::kTerminated);
  EXPECT_NE(t_.host.ReadFile("SALESLOG.1").find("Jane Q Public"), std::string::npos);
  EXPECT_NE(t_.host.ReadFile("RECEIPT.1").find("Jane Q Public"), std::string::npos);
  for (const char* gone : {"MRKCFG.1", "PYX!1.BAT", "MRK1.BBS"}) {
    EXPECT_FALSE(t_.host.FileExists(gone)) << gone;
  }
}

TEST_F(OrderFlowTest, TheHandOffFilesGoOnEveryWayOut) {
  StartAndAnswerAll();
  Buy(1, "3");
  platform::RecordingProcessRunner& runner = t_.host.processes();
  // The error leaves through the running child, so the files must be removed while it passes up
  // and not by the steps that follow a normal return.
  runner.on_run = [&](const platform::RecordingProcessRunner::Call&) {
    EXPECT_TRUE(t_.host.FileExists("MRKCFG.1"));
    throw platform::RunTimeError(platform::stop::kCarrierLost);
  };
  Answer("C");
  EXPECT_THROW(Answer("1"), platform::RunTimeError);
  for (const char* gone : {"MRKCFG.1", "PYX!1.BAT", "MRK1.BBS"}) {
    EXPECT_FALSE(t_.host.FileExists(gone)) << gone;
  }
  // An interrupted run brought back no paid result, so no sale may be recorded.
  EXPECT_FALSE(t_.host.FileExists("SALESLOG.1"));
}

// A run killed while its payment door ran left the customer's details: the next run on the node
// removes them and says so in the log; other nodes' files stay.
TEST_F(OrderFlowTest, HandOffFilesOfAnEarlierRunAreRemovedAndLogged) {
  for (const char* left : {"MRKCFG.1", "MRK1.BBS", "PYX!1.BAT", "MRKCFG.2"}) {
    t_.host.WriteFile(left, "TempName=Jane Q Public\r\n");
  }
  RemoveLeftHandOff(t_.door);
  for (const char* gone : {"MRKCFG.1", "MRK1.BBS", "PYX!1.BAT"}) {
    EXPECT_FALSE(t_.host.FileExists(gone)) << gone;
    EXPECT_NE(t_.Log().find("Removed " + std::string(gone) + ", left by an earlier run"),
              std::string::npos)
        << gone;
  }
  EXPECT_TRUE(t_.host.FileExists("MRKCFG.2"));
  RemoveLeftHandOff(t_.door);  // nothing left: nothing more logged
  // The first and the last place are the same, so the line is in the log exactly once and the
  // second call added nothing.
  EXPECT_EQ(t_.Log().find("Removed MRKCFG.1"), t_.Log().rfind("Removed MRKCFG.1"));
}

// A full disk or an I/O error on the sales log or the receipt of a paid sale: the run ends
// with the DOS code, the sales log holds whole sale blocks only and no receipt is left cut
// short.
struct SaleFault {
  const char* label;
  int writes_before;  // the hand-off files take three writes, the sales log one
  uint16_t code;
  // Whether the sale's block had been written before the fault. It is true for a fault in the
  // receipt, which is written after the sales log.
  bool sale_in_the_log;
};

// GoogleTest finds this function by its name and uses it to describe a failing case. The count
// before the fault plus one is the write that fails, so 3 is shown as "write 4".
void PrintTo(const SaleFault& c, std::ostream* os) {
  *os << c.label << ": write " << c.writes_before + 1 << " fails with " << c.code
      << (c.sale_in_the_log ? ", the sale is in the log" : ", no sale in the log");
}

class SaleFaultTest : public OrderFlowTest, public ::testing::WithParamInterface<SaleFault> {};

TEST_P(SaleFaultTest, EndsWithItsCodeAndLeavesNothingCutShort) {
  const SaleFault& c = GetParam();
  StartAndAnswerAll();
  Buy(1, "3");
  // Wraps the fake file system, so files written earlier stay visible and the injected fault is
  // the one difference.
  platform::FaultyFileSystem faulty(t_.host.files());
  t_.host.platform().files = &faulty;
  t_.host.processes().results = {{0, 1}};
  // Counting starts here, after the fixture and the purchase have done their own writes. With 3
  // the hand-off files succeed and the sales log fails; with 4 the sales log succeeds too and the
  // receipt fails.
  faulty.FailAfter(platform::FaultyFileSystem::Op::kWrite, c.writes_before, c.code);
  Answer("C");
  uint16_t code = 0;
  try {
    Answer("1");
  } catch (const platform::RunTimeError& error) {
    code = error.code();
  }
  // The platform must not keep pointing to the local object after the test, and the checks below
  // should read without a fault in the way.
  t_.host.platform().files = &t_.host.files();
  EXPECT_EQ(code, c.code);
  std::string log = t_.host.ReadFile("SALESLOG.1");
  int sales = c.sale_in_the_log ? 1 : 0;
  // The heading and the closing rule are counted separately: a block cut short would have the
  // first without the second.
  EXPECT_EQ(kit::testing::CountOf(log, "==[ Sales Receipt ]"), sales);
  EXPECT_EQ(kit::testing::CountOf(log, std::string(79, '=') + "\r\n\r\n"), sales);
  EXPECT_FALSE(t_.host.FileExists("RECEIPT.1"));
  for (const char* gone : {"MRKCFG.1", "PYX!1.BAT", "MRK1.BBS"}) {
    EXPECT_FALSE(t_.host.FileExists(gone)) << gone;
  }
}

// Two errors at two places: the fourth write is the sales log, the fifth the receipt. The label
// becomes part of the test's name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Writes, SaleFaultTest,
    ::testing::Values(SaleFault{"SalesLogDiskFull", 3, platform::dos::kDiskFull, false},
                      SaleFault{"SalesLogIoError", 3, platform::dos::kWriteFault, false},
                      SaleFault{"ReceiptDiskFull", 4, platform::dos::kDiskFull, true},
                      SaleFault{"ReceiptIoError", 4, platform::dos::kWriteFault, true}),
    [](const ::testing::TestParamInfo<SaleFault>& info) { return info.param.label; });

// The hand-off files hold the customer's details: one that cannot be removed is said, and the
// others still go.
TEST_F(OrderFlowTest, AHandOffFileThatCannotBeRemovedIsSaid) {
  StartAndAnswerAll();
  Buy(1, "3");
  platform::FaultyFileSystem faulty(t_.host.files());
  t_.host.platform().files = &faulty;
  t_.host.processes().results = {{0, 1}};
  // One delete fails, and it meets MRKCFG.1, the first file to be removed. The other two must
  // still go.
  faulty.FailNext(platform::FaultyFileSystem::Op::kDelete, platform::dos::kAccessDenied);
  Answer("C");
  Answer("1");
  t_.host.platform().files = &t_.host.files();
  EXPECT_NE(t_.host.failures().find("Could not remove MRKCFG.1: "), std::string::npos)
      << t_.host.failures();
  for (const char* gone : {"PYX!1.BAT", "MRK1.BBS"}) {
    EXPECT_FALSE(t_.host.FileExists(gone)) << gone;
  }
}

TEST_F(OrderFlowTest, UnpaidCheckoutKeepsTheCart) {
  StartAndAnswerAll();
  Buy(1, "3");
  // Three ways of not paying: errorlevel 0, a child ended by a break, and DOS error 2 when
  // starting it. The break also carries a 1 in its low part, which must not be taken for the
  // errorlevel 1 of a payment.
  for (platform::RunResult result :
       {platform::RunResult{0, 0}, platform::RunResult{0, platform::ending::kBreak | 1},
        platform::RunResult{2, 0}}) {
    t_.host.processes().results = {result};
    t_.host.processes().calls.clear();
    Answer("C");
    Answer("1");
    EXPECT_EQ(flow_.state(), State::kCheckout);
    EXPECT_NE(t_.Sent().find("*** Transactions UNSUCCESSFUL ***"), std::string::npos);
    EXPECT_EQ(flow_.cart().next_line(), 2);
    EXPECT_FALSE(t_.host.FileExists("SALESLOG.1"));
    EXPECT_FALSE(t_.host.FileExists("MRKCFG.1"));
    // Other keys are ignored on this screen, so the message stays until ENTER.
    Type("x");
    EXPECT_EQ(flow_.state(), State::kCheckout);
    Type(std::string(1, kEnter));
    EXPECT_EQ(flow_.state(), State::kMainMenu);
    EXPECT_NE(t_.Sent().find("omplete Transactions"), std::string::npos);
  }
}

// A sales log that cannot take the sale's block (a full disk, the file-size limit) stops the
// checkout before the payment door runs: nothing is paid that could not be recorded, the
// caller and the log are told, and an existing sales log is left as it was.
TEST_F(OrderFlowTest, NoRoomForTheSaleStopsTheCheckoutBeforeThePayment) {
  StartAndAnswerAll();
  Buy(1, "3");
  // The first round runs without a sales log and must not leave a new one behind; the second has
  // one and must find it unchanged.
  for (bool existing : {false, true}) {
    if (existing) t_.host.WriteFile("SALESLOG.1", "earlier sales\r\n");
    platform::FaultyFileSystem faulty(t_.host.files());
    t_.host.platform().files = &faulty;
    // The room for the sale is reserved before the child is started, so a failure at this point
    // can still stop the payment.
    faulty.FailNext(platform::FaultyFileSystem::Op::kReserve, platform::dos::kDiskFull);
    t_.host.processes().calls.clear();
    Answer("C");
    Answer("1");
    t_.host.platform().files = &t_.host.files();
    EXPECT_TRUE(t_.host.processes().calls.empty());
    EXPECT_EQ(flow_.state(), State::kCheckout);
    EXPECT_NE(t_.Sent().find("The sale could not be recorded, so no payment was taken."),
              std::string::npos);
    EXPECT_NE(t_.Log().find("Cannot record a sale in SALESLOG.1: disk full (DOS error 39). The "
                            "payment door was not run."),
              std::string::npos);
    // The operator is told outside the log too, through the host's failure output.
    EXPECT_NE(t_.host.failures().find("Cannot record a sale in SALESLOG.1"), std::string::npos);
    EXPECT_EQ(flow_.cart().next_line(), 2);
    EXPECT_EQ(t_.host.FileExists("SALESLOG.1"), existing);
    if (existing) {
      EXPECT_EQ(t_.host.ReadFile("SALESLOG.1"), "earlier sales\r\n");
    }
    for (const char* never : {"MRKCFG.1", "PYX!1.BAT", "MRK1.BBS"}) {
      EXPECT_FALSE(t_.host.FileExists(never)) << never;
    }
    Type(std::string(1, kEnter));  // back to the main menu, the cart as it was
  }
}

TEST_F(OrderFlowTest, ChildIsNotStartedWithoutMemory) {
  StartAndAnswerAll();
  Buy(2, "");
  // With this little memory the runner is not called at all, and the log reports DOS error 8,
  // which stands for too little memory. The flow then treats it like any other unpaid checkout.
  t_.host.processes().free_memory = 4095;
  Answer("C");
  Answer("1");
  EXPECT_TRUE(t_.host.processes().calls.empty());
  EXPECT_EQ(flow_.state(), State::kCheckout);
  EXPECT_NE(t_.Log().find("Returned, DOS Error: 8, Errorlevel: 0"), std::string::npos);
}

TEST_F(OrderFlowTest, DisplayFileMarkers) {
  // The account is filled directly and the flow is not started, since expanding a line depends on
  // the account and the configuration but on no state.
  flow_.account().name = "Jane";
  flow_.account().address1 = "1 Main St";
  flow_.account().city = "Sydney";
  flow_.account().state = "ca";
  flow_.account().zip = "90210";
  flow_.account().phone = "310-555-1234";
  flow_.account().country = "2";
  // The marker is found in small letters too. Its indent is kept for the lines of the block, and
  // the text after it is dropped.
  std::vector<std::string> block = flow_.ExpandDisplayLine("  @custinfo@ ignored");
  // The second address line is empty and takes no line of its own, so the city comes third.
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(block[0], "  Jane (BBS: " + t_.door.session.user_name + ")");
  // The country is named here because it is "2". The receipt of a United States customer ends this
  // line after the zip code.
  EXPECT_EQ(block[2], "  Sydney, ca 90210 Canada");
  std::vector<std::string> title = flow_.ExpandDisplayLine("[@Title@]");
  ASSERT_EQ(title.size(), 1u);
  // The title is centered in 50 columns: 12 characters with 19 spaces on each side. The text
  // around the marker stays.
  EXPECT_EQ(title[0], "[" + std::string(19, ' ') + "Widget World" + std::string(19, ' ') + "]");
}

TEST_F(OrderFlowTest, TheDoorsDisplayFilesShowItsMarkersFilledIn) {
  StartAndAnswerAll();
  // This file takes the place of the built-in main menu. It puts one marker inside a line and the
  // other on an indented line of its own, to cover both kinds of expansion.
  t_.host.WriteFile("MAINMENU.BBS", "Menu of @TITLE@!\r\n  @CUSTINFO@\r\n@0E@Enter Command: \r\n");
  t_.Sent();
  flow_.Enter(State::kMainMenu);
  std::string screen = t_.Sent();
  EXPECT_NE(screen.find("Menu of " + std::string(19, ' ') + "Widget World" + std::string(19, ' ') +
                        "!\r\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(
      screen.find("  Jane Q Public (BBS: " + t_.door.session.user_name + ")\r\n  42 Wallaby Way"),
      std::string::npos)
      << screen;
  // No marker may reach the caller unexpanded.
  EXPECT_EQ(screen.find("CUSTINFO"), std::string::npos) << screen;
}

}  // namespace
}  // namespace mrk
