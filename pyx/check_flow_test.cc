/*
 * Drives the check door's flow key by key, as a caller would, and compares states, screen text and
 * the resulting check with what is expected. A fixture owns a test door, a configuration and the
 * flow; its helpers type answers and walk the first pass as far as the ZIP code, the amount or the
 * edit menu, so a test can begin near its subject. The flow holds the configuration by reference,
 * so a test may change it before starting a run. Stored checks land in a vector through the store
 * callback. The last test sends seeded random keys.
 */
#include "pyx/check_flow.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "kit/door_test_support.h"
#include "pyx/pyx_prompts.h"

namespace pyx {
namespace {

using kit::testing::CountOf;

// Recognisable texts for the records the door shows.
const std::map<int16_t, std::string> kDoorPrompts = {
    {prompt::kAccountType, "ACCOUNT TYPE? "},
    {prompt::kPersonalWord, "Personal"},
    {prompt::kBusinessWord, "Business"},
    {prompt::kGoOn, "GO ON? "},
    {prompt::kDeclined, "DECLINED"},
    {prompt::kQuit, "QUIT? "},
    {prompt::kFixedAmount, "FIXED AMOUNT"},
    {prompt::kErrorLine, "ERROR: @SUB@"},
    {prompt::kEditMenu, "EDIT WHICH? "},
    {prompt::kIdentification, "ID? "},
    {prompt::kQuitWord, "Abort"},
    {prompt::kSsnWord, "SSN"},
    {prompt::kLicenceWord, "Licence"},
    {prompt::kEditIdentityWord, "DL/SSN"},
    {prompt::kLicence, "LICENCE: "},
    {prompt::kSsn, "SOCIAL: "},
    {prompt::kReview, "CORRECT? "},
    {prompt::kFarewell, "GOODBYE"},
    {prompt::kPressEnter, "PRESS ENTER"},
};

constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";

// GoogleTest builds a new fixture for each test, so configuration changes, display files and
// stored checks don't carry over from one test to the next.
class CheckFlowTest : public testing::Test {
 protected:
  // This body runs after flow_ has been constructed. That works because the flow keeps references
  // to the door and the configuration, and the prefilling waits for ResetTransaction.
  CheckFlowTest() {
    std::map<int16_t, std::string> all = kit::testing::TestPrompts();
    // insert keeps an entry that is already there, so where both maps have a record number the
    // text from TestPrompts wins.
    all.insert(kDoorPrompts.begin(), kDoorPrompts.end());
    std::string file;
    for (const auto& [n, text] : all) {
      // Record n starts at n times the record size, and the gap before it is filled with zero
      // bytes. After record 3 the file is 4 records long; if 5 comes next, it grows to 5 records,
      // leaving record 4 blank. This relies on the map's ascending order: a lower number coming
      // later would make resize cut off records already written.
      file.resize(static_cast<size_t>(n) * kit::kPromptRecordSize, '\0');
      file += kit::EncodePromptRecord(text);
    }
    // The prompt file is closed while it is replaced and then opened again, so the door reads the
    // new records.
    t_.door.prompts.Close();
    t_.host.WriteFile("PYX.DAT", file);
    t_.door.prompts.Open(t_.host.files());
    t_.OpenLog();
    config_.pay_to = "Demo Board";
  }

  // The reset comes first because it prefills the answers from the configuration; settings for the
  // prefill must be in place before this call.
  void Start() {
    flow_.ResetTransaction();
    flow_.Start();
  }
  // Each key goes to whatever state the key before it led to, so one string can run across several
  // states.
  void Type(std::string_view keys) {
    for (char c : keys) flow_.HandleKey(static_cast<uint8_t>(c));
  }
  // An empty text sends ENTER alone, which submits the answer as it stands, for example a
  // prefilled name.
  void Answer(std::string_view text) {
    Type(text);
    Type(kEnter);
  }
  // ESC clears a prefilled answer, then the new one is typed.
  void Replace(std::string_view text) {
    // Needs an answer that isn't empty: on an empty one ESC leaves the question backwards, and the
    // text would be typed into another state.
    Type(kEsc);
    Answer(text);
  }
  State state() const { return flow_.state(); }
  const CheckTransaction& check() const { return flow_.check(); }
  // Returns the output since the previous call, so a test that looks for new text, or for its
  // absence, calls this first to drop what came before.
  std::string Sent() { return t_.Sent(); }
  // Must be called before the flow reaches the screen that shows the file.
  void DisplayFile(const std::string& stem, const std::string& text) {
    t_.host.WriteFile("DISP/" + stem + ".BBS", text + "\r\n");
  }

  // From the welcome to the ZIP code question of a personal check.
  void FirstPassToZip() {
    Start();
    Answer("Y");
    Answer("P");
    Answer("");  // name 1 as prefilled
    Answer("");  // name 2 may stay empty
    Answer("123 Main Street");
    Answer("Springfield");
    Answer("ca");
  }
  // On to the amount question.
  void FirstPassToAmount(std::string_view account = "123456789",
                         std::string_view check_number = "1001") {
    // With the default arguments 1001 does not occur in 123456789, so the walk ends at the amount.
    // An account number containing the check number ends it at the account check, and a forced
    // amount ends it at the fixed amount screen.
    FirstPassToZip();
    Answer("90210");
    Answer("3105551234");
    Answer(check_number);
    // The digits satisfy the standard ABA checksum with weights 3, 7, 1: 7 + 1 + 7 + 5 = 20, a
    // multiple of 10.
    Answer("011000015");
    Answer(account);
  }
  void FirstPassToEditMenu() {
    FirstPassToAmount();
    Answer("25");
  }
  // Expects the edit menu: D goes on to the identification, S picks the Social Security number,
  // and Y at the review stores the check. The flow then still waits for an ENTER before it
  // finishes.
  void IdentifyAndConfirm() {
    Answer("D");
    Answer("S");
    Answer("123456789");
    Answer("Y");
  }

  kit::testing::TestDoor t_;
  std::vector<CheckTransaction> stored_;
  CheckConfig config_;
  // Declared last because members are built in order of declaration and destroyed in reverse: the
  // door, the configuration and the vector must exist before the flow and outlive it.
  CheckFlow flow_{t_.door, config_, [this](const CheckTransaction& c) { stored_.push_back(c); }};
};

TEST_F(CheckFlowTest, PersonalCheckFromWelcomeToFarewell) {
  Start();
  EXPECT_EQ(state(), State::kGoOn);
  std::string welcome = Sent();
  EXPECT_NE(welcome.find("Welcome to "), std::string::npos);
  EXPECT_NE(welcome.find("Check fraud is a *FELONY* punishable by law."), std::string::npos);
  Answer("Y");
  EXPECT_EQ(state(), State::kAccountType);
  Answer("P");
  EXPECT_EQ(state(), State::kName1);
  EXPECT_TRUE(flow_.picture_mode());
  // The picture: the box in code page 437 and the payee.
  EXPECT_EQ(t_.screen().RowText(1).substr(0, 3), " \xDA\xC4");
  EXPECT_EQ(t_.screen().RowText(8).substr(20, 10), "Demo Board");
  EXPECT_EQ(t_.screen().RowText(2).substr(12, 10), "Local User");

  // This helper starts over from the welcome, so the answers given above are reset and the stored
  // check comes from the second walk.
  FirstPassToEditMenu();
  EXPECT_EQ(state(), State::kEditMenu);
  EXPECT_EQ(t_.screen().RowText(5).substr(50, 2), "CA");
  // The phone number is shown with dashes but stored as bare digits, as the stored check below
  // confirms.
  EXPECT_EQ(t_.screen().RowText(2).substr(47, 12), "310-555-1234");
  // A typed 25 becomes 25.00, right-aligned in seven columns after the dollar sign, hence the two
  // spaces.
  EXPECT_EQ(t_.screen().RowText(6).substr(66, 8), "$  25.00");
  IdentifyAndConfirm();
  EXPECT_EQ(state(), State::kWaitForEnter);
  ASSERT_EQ(stored_.size(), 1u);
  const CheckTransaction& c = stored_[0];
  // A personal check is recorded as C although the caller types P; a business check is recorded as
  // B.
  EXPECT_EQ(c.account_type, "C");
  EXPECT_EQ(c.account_name1, "Local User");
  EXPECT_EQ(c.account_name2, "");
  EXPECT_EQ(c.address, "123 Main Street");
  EXPECT_EQ(c.city, "Springfield");
  EXPECT_EQ(c.state, "CA");
  EXPECT_EQ(c.zip, "90210");
  EXPECT_EQ(c.phone, "3105551234");
  EXPECT_EQ(c.check_number, "1001");
  EXPECT_EQ(c.routing_number, "011000015");
  EXPECT_EQ(c.account_number, "123456789");
  EXPECT_EQ(c.amount, "25.00");
  EXPECT_EQ(c.ssn_number, "123456789");
  EXPECT_EQ(c.licence_number, "");
  EXPECT_EQ(c.authorized_by, "LOCAL USER");
  EXPECT_EQ(c.check_date, "01/03/96");
  EXPECT_EQ(c.payee, "Demo Board");
  EXPECT_NE(t_.Log().find("*** Transaction Completed ***"), std::string::npos);
  EXPECT_NE(Sent().find("Your transaction is now complete."), std::string::npos);

  // The check is already stored here, but the run ends only after ENTER on the completion texts,
  // which also brings the farewell.
  EXPECT_FALSE(flow_.Finished());
  Type(kEnter);
  EXPECT_TRUE(flow_.Finished());
  EXPECT_TRUE(t_.door.session_over());
  std::string farewell = Sent();
  EXPECT_NE(farewell.find("\xFE Chexmere(tm) v1.08"), std::string::npos);
  EXPECT_NE(farewell.find("GOODBYE"), std::string::npos);
}

TEST_F(CheckFlowTest, BusinessCheckAsksBusinessQuestionsAndRequiresTheSigner) {
  DisplayFile("EDIT1B", "BUSINESS NAME QUESTION");
  DisplayFile("EDIT2B", "SIGNER QUESTION");
  DisplayFile("EDIT1P", "PERSONAL NAME QUESTION");
  Start();
  Answer("Y");
  Answer("B");
  EXPECT_EQ(check().account_type, "B");
  std::string shown = Sent();
  EXPECT_NE(shown.find("BUSINESS NAME QUESTION"), std::string::npos);
  EXPECT_EQ(shown.find("PERSONAL NAME QUESTION"), std::string::npos);
  // Typed without ESC first, since the business name starts out empty, unlike the signer's name.
  Answer("Acme Supply");
  EXPECT_EQ(state(), State::kName2);
  EXPECT_NE(Sent().find("SIGNER QUESTION"), std::string::npos);
  // The signer's name is prefilled from the caller's name: cleared, ENTER is refused.
  Type(kEsc);
  Type(kEnter);
  EXPECT_EQ(state(), State::kName2);
  EXPECT_NE(Sent().find("<ALERT>"), std::string::npos);
  Answer("Wile E Coyote");
  EXPECT_EQ(state(), State::kAddress);
  EXPECT_EQ(check().business_name, "Acme Supply");
  // For a business check question 1 fills business_name and question 2 fills account_name1; for a
  // personal check question 1 fills account_name1.
  EXPECT_EQ(check().account_name1, "Wile E Coyote");
}

TEST_F(CheckFlowTest, PlainCallerGetsQuestionsAndTheListing) {
  t_.PlainCaller();
  FirstPassToEditMenu();
  EXPECT_FALSE(flow_.picture_mode());
  std::string shown = Sent();
  // Equal positions mean that the first box corner sent belongs to the listing and not to the
  // check picture. The top edge has 18 line characters, the width of " Transaction Data ".
  EXPECT_EQ(shown.find("\xDA\xC4\xC4"), shown.find("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                                   "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"));
  EXPECT_NE(shown.find("    \xB3 Transaction Data \xB3"), std::string::npos);
  EXPECT_NE(shown.find(" 1. Account Name 1 : Local User\r\n"), std::string::npos);
  EXPECT_NE(shown.find(" 5. Daytime Phone  : 310-555-1234\r\n"), std::string::npos);
  EXPECT_NE(shown.find(" 8. Check Amount   : $25.00\r\n"), std::string::npos);
  EXPECT_NE(shown.find("> "), std::string::npos);  // the input prompt of plain fields
  IdentifyAndConfirm();
  ASSERT_EQ(stored_.size(), 1u);
}

TEST_F(CheckFlowTest, EditItem4AsksCityStateAndZipThenReturns) {
  FirstPassToEditMenu();
  Answer("4");
  EXPECT_EQ(state(), State::kEditCity);
  Replace("Shelbyville");
  EXPECT_EQ(state(), State::kEditStateCode);
  Replace("ny");
  EXPECT_EQ(state(), State::kEditZip);
  // ENTER alone keeps the ZIP code from the first pass.
  Answer("");
  EXPECT_EQ(state(), State::kEditMenu);
  EXPECT_EQ(check().city, "Shelbyville");
  EXPECT_EQ(check().state, "NY");
  EXPECT_EQ(check().zip, "90210");
}

TEST_F(CheckFlowTest, EditBackwardsWhereAllowedAndAlertWhereNot) {
  FirstPassToEditMenu();
  Answer("4");
  Answer("");
  EXPECT_EQ(state(), State::kEditStateCode);
  Type(kEsc);  // clears the answer
  Type(kEsc);  // back to the city
  EXPECT_EQ(state(), State::kEditCity);
  // Leaving backwards stores the answer as it stands, so the cleared state code replaces CA.
  EXPECT_EQ(check().state, "");
  Type(kEsc);
  Type(kEsc);
  EXPECT_EQ(state(), State::kEditMenu);

  Answer("1");
  EXPECT_EQ(state(), State::kEditName1);
  Type(kEsc);
  // Drops the earlier output, so the alert found below comes from the second ESC.
  Sent();
  Type(kEsc);
  EXPECT_EQ(state(), State::kEditName1);
  EXPECT_NE(Sent().find("<ALERT>"), std::string::npos);
}

TEST_F(CheckFlowTest, EditItem7AsksRoutingAndAccountAndRunsTheAccountCheck) {
  DisplayFile("ACCTWARN", "CHECK NUMBER IN ACCOUNT");
  FirstPassToEditMenu();
  Answer("7");
  EXPECT_EQ(state(), State::kEditRoutingNumber);
  Answer("");
  EXPECT_EQ(state(), State::kEditAccountNumber);
  Answer("");
  EXPECT_EQ(state(), State::kEditMenu);  // no warning: 1001 is not in 123456789

  Answer("7");
  Answer("");
  // 55510017 contains the check number: 555, then 1001, then 7.
  Replace("55510017");
  EXPECT_EQ(state(), State::kAccountCheck);
  std::string shown = Sent();
  EXPECT_NE(shown.find("CHECK NUMBER IN ACCOUNT"), std::string::npos);
  EXPECT_NE(shown.find("PRESS ENTER"), std::string::npos);
  Type("x");
  EXPECT_EQ(state(), State::kAccountCheck);
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
  EXPECT_EQ(check().account_number, "55510017");
}

TEST_F(CheckFlowTest, AccountCheckOnTheFirstPassLeadsToTheAmount) {
  DisplayFile("ACCTWARN", "CHECK NUMBER IN ACCOUNT");
  // The check number 1234 sits inside 00123456 after the two leading zeros.
  FirstPassToAmount("00123456", "1234");
  EXPECT_EQ(state(), State::kAccountCheck);
  EXPECT_NE(Sent().find("CHECK NUMBER IN ACCOUNT"), std::string::npos);
  Type(kEnter);
  EXPECT_EQ(state(), State::kAmount);
}

TEST_F(CheckFlowTest, FixedAmountIsNotAsked) {
  config_.hand_off.force_amount = "25";
  config_.hand_off.force_disp = "MRK1";
  // This file lies outside DISP, so DisplayFile can't write it; its name is the force_disp setting
  // plus .BBS.
  t_.host.WriteFile("MRK1.BBS", "YOUR ORDER TOTAL\r\n");
  FirstPassToAmount();
  EXPECT_EQ(state(), State::kFixedAmount);
  EXPECT_EQ(check().amount, "25.00");
  std::string shown = Sent();
  EXPECT_NE(shown.find("YOUR ORDER TOTAL"), std::string::npos);
  EXPECT_NE(shown.find("FIXED AMOUNT"), std::string::npos);
  // The fixed amount starts directly after the dollar sign, whereas a typed one is padded on the
  // left.
  EXPECT_EQ(t_.screen().RowText(6).substr(67, 5), "25.00");
  Type("7");
  EXPECT_EQ(state(), State::kFixedAmount);
  // ESC depends on where the screen was reached from: the account number on the first pass, the
  // edit menu when item 8 was chosen.
  Type(kEsc);
  EXPECT_EQ(state(), State::kAccountNumber);
  Answer("");
  EXPECT_EQ(state(), State::kFixedAmount);
  Type(kEnter);
  EXPECT_EQ(state(), State::kEditMenu);
  Answer("8");
  EXPECT_EQ(state(), State::kFixedAmount);
  Type(kEsc);
  EXPECT_EQ(state(), State::kEditMenu);
  IdentifyAndConfirm();
  ASSERT_EQ(stored_.size(), 1u);
  EXPECT_EQ(stored_[0].amount, "25.00");
}

TEST_F(CheckFlowTest, EscAtQuestion1AsksWhetherToQuit) {
  Start();
  Answer("Y");
  Answer("P");
  Type(kEsc);  // clears the prefilled name
  Type(kEsc);
  EXPECT_EQ(state(), State::kQuit);
  EXPECT_NE(Sent().find(" QUIT? "), std::string::npos);
  Answer("N");
  EXPECT_EQ(state(), State::kName1);
  EXPECT_EQ(check().account_name1, "");
  // One ESC is enough now, because the name was left empty by the earlier clearing.
  Type(kEsc);
  Answer("Y");
  EXPECT_TRUE(flow_.Finished());
  EXPECT_TRUE(stored_.empty());
}

TEST_F(CheckFlowTest, EscOnEmptyAnswersWalksBackThroughTheQuestions) {
  Start();
  Answer("Y");
  Answer("P");
  Answer("");
  Answer("");
  EXPECT_EQ(state(), State::kAddress);
  Type(kEsc);
  EXPECT_EQ(state(), State::kName2);
  Type(kEsc);
  EXPECT_EQ(state(), State::kName1);
}

TEST_F(CheckFlowTest, NoAtTheWelcomeSaysGoodbye) {
  Start();
  Answer("N");
  EXPECT_TRUE(flow_.Finished());
  std::string shown = Sent();
  // find returns npos, the largest value, when a text is absent, so a missing DECLINED fails this
  // as well as a wrong order.
  EXPECT_LT(shown.find("DECLINED"), shown.find("GOODBYE"));
}

TEST_F(CheckFlowTest, NoAtTheReviewGoesToTheEditMenuAndDAsksTheIdentityAgain) {
  FirstPassToEditMenu();
  Answer("D");
  Answer("S");
  Answer("123456789");
  EXPECT_EQ(state(), State::kReview);
  EXPECT_NE(Sent().find("SOCIAL: 123456789"), std::string::npos);
  Answer("N");
  EXPECT_EQ(state(), State::kEditMenu);
  Answer("D");
  EXPECT_EQ(state(), State::kIdentification);
  // Entering the identification again drops the number given before, so the stored check carries
  // just the licence chosen second.
  EXPECT_EQ(check().ssn_number, "");
  Answer("D");
  EXPECT_EQ(state(), State::kLicence);
  Answer("d1234567");
  EXPECT_EQ(state(), State::kReview);
  EXPECT_NE(Sent().find("LICENCE: D1234567"), std::string::npos);
  Answer("Y");
  ASSERT_EQ(stored_.size(), 1u);
  EXPECT_EQ(stored_[0].licence_number, "D1234567");
  EXPECT_EQ(stored_[0].ssn_number, "");
}

TEST_F(CheckFlowTest, QuitAtTheIdentification) {
  FirstPassToEditMenu();
  Answer("D");
  Answer("A");
  EXPECT_EQ(state(), State::kQuitAtIdentification);
  Answer("N");
  EXPECT_EQ(state(), State::kIdentification);
  Answer("S");
  // Nothing has been typed yet, so a single ESC goes back to the choice of identification.
  Type(kEsc);
  EXPECT_EQ(state(), State::kIdentification);
  Answer("A");
  Answer("Y");
  EXPECT_TRUE(flow_.Finished());
  EXPECT_TRUE(stored_.empty());
}

TEST_F(CheckFlowTest, InvalidAnswerShowsTheErrorAndAsksAgain) {
  FirstPassToZip();
  Sent();
  Answer("9021");
  EXPECT_EQ(state(), State::kError);
  // The error message takes the place of @SUB@ in the error line's prompt text.
  EXPECT_NE(Sent().find("ERROR: Input Error: Zip Code MUST be five characters long!\r\n\r\n"
                        "PRESS ENTER"),
            std::string::npos);
  Type(kEnter);
  EXPECT_EQ(state(), State::kZip);
  EXPECT_EQ(flow_.counters().count(Counter::kZip), 1);
}

TEST_F(CheckFlowTest, TooManyInvalidEntriesGivesUp) {
  // A limit of 2 tolerates two failures: the counter reaches 1 and 2 in the loop, and the third
  // wrong entry goes past the limit.
  config_.reject_num = 2;
  FirstPassToZip();
  for (int i = 0; i < 2; ++i) {
    Answer("9021");
    EXPECT_NE(Sent().find("PRESS ENTER"), std::string::npos);
    EXPECT_FALSE(t_.door.gave_up());
    Type(kEnter);  // the same question again, empty
  }
  Answer("9021");
  EXPECT_TRUE(t_.door.gave_up());
  std::string shown = Sent();
  EXPECT_NE(shown.find("ERROR: Too many invalid entries!  Exiting program!"), std::string::npos);
  // Giving up shows the message without asking for ENTER, as there is no question to return to.
  EXPECT_EQ(shown.find("PRESS ENTER"), std::string::npos);
}

TEST_F(CheckFlowTest, LeavingTheZipBackwardsCountsAFailureAndStoresIt) {
  FirstPassToZip();
  EXPECT_EQ(state(), State::kZip);
  Type(kEsc);
  EXPECT_EQ(state(), State::kStateCode);
  // The empty ZIP code fails its rules and is counted, but silently: no error screen appears and
  // the flow still moves back.
  EXPECT_EQ(flow_.counters().count(Counter::kZip), 1);
  EXPECT_EQ(check().zip, "");
  EXPECT_EQ(CountOf(Sent(), "ERROR"), 0);
}

TEST_F(CheckFlowTest, PrefillFromTheHandOffSettings) {
  kit::PaymentHandOff& hand_off = config_.hand_off;
  hand_off.temp_name = "jane doe";
  t_.door.config.all_caps = "Y";
  hand_off.temp_addr1 = "42 Wallaby Way";
  hand_off.temp_city = "Sydney";
  hand_off.temp_state = "CA";
  hand_off.temp_zip = "90210";
  hand_off.temp_phone = "310-555-1234";
  // The prefill happens in the reset alone, so the flow needn't be started.
  flow_.ResetTransaction();
  EXPECT_EQ(check().account_name1, "JANE DOE");
  // The all_caps setting changes the name but leaves the address and city in mixed case.
  EXPECT_EQ(check().address, "42 Wallaby Way");
  EXPECT_EQ(check().city, "Sydney");
  EXPECT_EQ(check().state, "CA");
  EXPECT_EQ(check().zip, "90210");
  EXPECT_EQ(check().phone, "3105551234");
  EXPECT_EQ(check().authorized_by, "LOCAL USER");
}

// Random keys from the alphabet the flow acts on never break it: every key lands in a state
// of the flow, and at most one check is stored per run. Half the runs start from the edit menu
// so that the later states are reached too.
TEST_F(CheckFlowTest, RandomKeysKeepTheFlowInItsStates) {
  // Repeated characters come up more often, ENTER above all, so that runs make progress. The \b
  // also ends the hex escape before it; a digit placed right after \x1b would be read as part of
  // that escape.
  const std::string alphabet = "\r\r\r\r\x1b\x1b\b0123456789999YYYNPBDDSSAx.@ ";
  int completed = 0;
  // The settings depend on the seed modulo 3, 4 and 5, whose least common multiple is 60, so seeds
  // 1 to 60 meet each combination of remainders exactly once.
  for (unsigned seed = 1; seed <= 60; ++seed) {
    kit::testing::TestDoor t;
    int stores = 0;
    CheckConfig config;
    CheckFlow flow(t.door, config, [&stores](const CheckTransaction&) { ++stores; });
    config.hand_off.force_amount = seed % 3 == 0 ? "25" : "";
    config.reject_num = static_cast<int16_t>(seed % 5 == 0 ? 2 : 0);
    if (seed % 4 < 2) t.PlainCaller();
    flow.ResetTransaction();
    flow.Start();
    if (seed % 2 == 0) {
      // The same script serves runs with a fixed amount: that screen ignores the digits of 25, and
      // the ENTER after them leads to the edit menu.
      for (std::string_view answer :
           {"Y", "P", "", "", "123 Main Street", "Springfield", "CA", "90210", "3105551234", "1001",
            "011000015", "123456789", "25"}) {
        for (char c : answer) flow.HandleKey(static_cast<uint8_t>(c));
        flow.HandleKey('\r');
      }
    }
    // The standard fixes the sequence of mt19937 for a given seed, so a failing run can be
    // repeated.
    std::mt19937 random(seed);
    for (int i = 0; i < 5000 && !flow.Finished() && !t.door.gave_up(); ++i) {
      flow.HandleKey(static_cast<uint8_t>(alphabet[random() % alphabet.size()]));
      // kNone is the state before the start; a started flow must not fall back to it.
      ASSERT_NE(flow.state(), State::kNone);
    }
    EXPECT_LE(stores, 1);
    completed += stores;
  }
  // At least one run must get as far as storing a check, otherwise the limit of one per run would
  // hold trivially.
  EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace pyx
