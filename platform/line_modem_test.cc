/*
 * Drives the modem line through its public Line interface, with a scripted network in place of
 * TCP. Each test queues the outcomes of its calls, types bytes as the program would, and compares
 * what the port reads back, echo included, with the exact expected text. Connected calls all lead
 * to one scripted far end, which supplies incoming data and records what was sent. A last test
 * checks how the modem's line name is parsed and printed.
 */
#include "platform/line_modem.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/fake_scripted_line.h"
#include "platform/line_kinds.h"

namespace platform {
namespace {

// Calls end as scripted; a connected call reaches a scripted far end.
class FakeNetwork : public ModemNetwork {
 public:
  // Kept outside the network because the modem owns and hides that object; tests reach the script
  // and the far end through here.
  struct Shared {
    std::deque<ModemCall::Progress> results;
    std::vector<std::string> dialed;
    ScriptedLine far_end;
  };
  explicit FakeNetwork(Shared& shared) : shared_(shared) {}
  std::unique_ptr<ModemCall> Dial(const std::string& address) override {
    shared_.dialed.push_back(address);
    // A result must be queued before each dial, as front() on an empty deque is undefined.
    ModemCall::Progress result = shared_.results.front();
    shared_.results.pop_front();
    return std::make_unique<Call>(result, shared_.far_end);
  }

 private:
  class Call : public ModemCall {
   public:
    Call(Progress result, Line& line) : result_(result), line_(line) {}
    // The outcome is there from the first poll, so the modem reports it within the same Write that
    // dialed.
    Progress Poll() override { return result_; }
    Line& connection() override { return line_; }

   private:
    Progress result_;
    Line& line_;
  };
  Shared& shared_;
};

class ModemLineTest : public ::testing::Test {
 protected:
  ModemLineTest() {
    directory_.Add("555 1234", "bbs.example:23");
    modem_ = MakeModemLine(std::make_unique<FakeNetwork>(net_), &directory_);
    // This speed is what the CONNECT 19200 expectation comes from.
    modem_->Configure(LineSettings{19200});
    // DTR has to be up first, or dropping it later would be no change and would not hang up.
    modem_->SetModemControl(true, true);
  }
  std::string Type(const std::string& text) {
    modem_->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return Take();
  }
  // Reads until nothing is left. Each Read also services the call, so a result code queued by a
  // later pass is collected too.
  std::string Take() {
    uint8_t buf[512];
    std::string out;
    while (size_t n = modem_->Read(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  bool Carrier() { return (modem_->ModemStatus() & modem::kDcd) != 0; }

  // Declared before modem_, and so destroyed after it: the modem holds references to net_ and a
  // pointer to directory_.
  FakeNetwork::Shared net_;
  DialDirectory directory_;
  std::unique_ptr<Line> modem_;
};

TEST_F(ModemLineTest, CommandsAreEchoedAndAnswered) {
  EXPECT_EQ(Type("AT&F&C1&D2\r"), "AT&F&C1&D2\r\r\nOK\r\n");
  // The line that turns echo off is still echoed itself; the ATZ after it is not, yet turns echo
  // back on for the next.
  EXPECT_EQ(Type("ATE0\r"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(Type("ATZ\r"), "\r\nOK\r\n");
  EXPECT_EQ(Type("AT S0=1 X4 M0\r"), "AT S0=1 X4 M0\r\r\nOK\r\n");
  EXPECT_EQ(Type("AT#\r"), "AT#\r\r\nERROR\r\n");
  EXPECT_EQ(Type("ATB66666666666\r"), "ATB66666666666\r\r\nOK\r\n") << "a long number";
  EXPECT_EQ(Type("\r"), "\r") << "an empty line is not answered";
  EXPECT_FALSE(Carrier());
}

TEST_F(ModemLineTest, DialResultsBecomeResultCodes) {
  struct Case {
    ModemCall::Progress result;
    std::string code;
  };
  for (const Case& c : {Case{ModemCall::Progress::kBusy, "BUSY"},
                        Case{ModemCall::Progress::kNoCarrier, "NO CARRIER"},
                        Case{ModemCall::Progress::kNoDialTone, "NO DIAL TONE"}}) {
    net_.results.push_back(c.result);
    EXPECT_EQ(Type("ATE0DT host:99\r"), "ATE0DT host:99\r\r\n" + c.code + "\r\n");
    // Restores echo, which the dial line switched off, so the next round sees its own line echoed
    // again.
    Type("ATE1\r");
    EXPECT_FALSE(Carrier());
  }
  EXPECT_EQ(net_.dialed, (std::vector<std::string>{"host:99", "host:99", "host:99"}));
}

TEST_F(ModemLineTest, ANameOfTheDirectoryIsDialedAtItsAddress) {
  net_.results = {ModemCall::Progress::kConnected};
  Type("ATE0\r");
  EXPECT_EQ(Type("ATDT5551234\r"), "\r\nCONNECT 19200\r\n");
  EXPECT_EQ(net_.dialed, std::vector<std::string>{"bbs.example:23"});
  EXPECT_TRUE(Carrier());
  EXPECT_EQ(Type("ATDTNOWHERE\r"), "") << "online, bytes go to the board";
  EXPECT_EQ(net_.far_end.SentText(), "ATDTNOWHERE\r");
}

TEST_F(ModemLineTest, OnlineDataPassesUntilTheBoardHangsUp) {
  net_.results = {ModemCall::Progress::kConnected};
  Type("ATE0DT host:23\r");
  // 0x18 after 0xFF is no negotiation verb, so the connection is taken as raw and both bytes reach
  // the program.
  net_.far_end.Deliver(std::string("\xFF\x18 board", 8));
  EXPECT_EQ(Take(), std::string("\xFF\x18 board", 8)) << "not telnet: 0xFF is data";
  net_.far_end.Deliver("bye");
  // Clears DCD while "bye" is still unread.
  net_.far_end.modem_status_ = 0;
  EXPECT_TRUE(Carrier()) << "what came before the hang-up is read first";
  // The first Read returns "bye"; the second finds the queue empty and the carrier gone, and
  // brings NO CARRIER.
  EXPECT_EQ(Take(), "bye\r\nNO CARRIER\r\n");
  EXPECT_FALSE(Carrier());
}

TEST_F(ModemLineTest, ATelnetBoardIsAnsweredAndItsCommandsTakenOut) {
  net_.results = {ModemCall::Progress::kConnected};
  Type("ATE0DT host:23\r");
  // IAC WILL ECHO, IAC DO TTYPE, then data with a doubled 0xFF.
  net_.far_end.Deliver(std::string("\xFF\xFB\x01\xFF\xFD\x18hi\xFF\xFF", 10));
  EXPECT_EQ(Take(), "hi\xFF");
  // The answers are DO ECHO, accepting the board's echo, and WONT for option 0x18, which the
  // client does not perform.
  EXPECT_EQ(net_.far_end.SentText(), std::string("\xFF\xFD\x01\xFF\xFC\x18", 6));
  net_.far_end.sent_.clear();
  // Once the connection speaks telnet, a typed 0xFF must leave doubled.
  Type(std::string("\xFF", 1));
  EXPECT_EQ(net_.far_end.SentText(), std::string("\xFF\xFF", 2));
}

TEST_F(ModemLineTest, DroppingDtrHangsUp) {
  net_.results = {ModemCall::Progress::kConnected};
  Type("ATDT host:23\r");
  EXPECT_TRUE(Carrier());
  modem_->SetModemControl(false, true);
  EXPECT_FALSE(Carrier());
  modem_->SetModemControl(true, true);
  // The exact match also shows that the hang-up itself left no NO CARRIER to be read.
  EXPECT_EQ(Type("AT\r"), "AT\r\r\nOK\r\n") << "back in command mode with echo";
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The name is accepted in capitals but printed in lower case, and text after the colon is
// rejected.
TEST(ModemLineNameTest, ModemNamesTheModemLine) {
  LineName name;
  std::string problem;
  ASSERT_TRUE(ParseLineName(1, std::string("MODEM:"), &name, &problem));
  EXPECT_EQ(name.kind, LineName::Kind::kModem);
  EXPECT_EQ(LineNameText(name), "modem:");
  EXPECT_FALSE(ParseLineName(1, std::string("modem:x"), &name, &problem));
}

}  // namespace
}  // namespace platform
