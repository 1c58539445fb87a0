#include "platform/line_telnet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/fake_line.h"
#include "platform/line_kinds.h"

namespace platform {
namespace {

using namespace std::string_literals;

const std::string kIac = "\xff";
const std::string kWill = "\xfb";
const std::string kWont = "\xfc";
const std::string kDo = "\xfd";
const std::string kDont = "\xfe";
const std::string kSb = "\xfa";
const std::string kSe = "\xf0";
const std::string kBinary = "\x00"s;
const std::string kEcho = "\x01";
const std::string kSga = "\x03";
const std::string kTerminalType = "\x18";
const std::string kWindowSize = "\x1f";
const std::string kAnnouncement =
    kIac + kWill + kEcho + kIac + kWill + kSga + kIac + kWill + kBinary + kIac + kDo + kBinary;

struct FilterCase {
  const char* what;
  std::string in;
  std::string data;     // what the door reads
  std::string replies;  // what goes back to the far end
};

void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.what << ": " << ::testing::PrintToString(c.in) << " reads "
      << ::testing::PrintToString(c.data) << ", replies " << ::testing::PrintToString(c.replies);
}

class TelnetFilterTest : public ::testing::TestWithParam<FilterCase> {
 protected:
  void SetUp() override {
    codec_.Start();
    EXPECT_EQ(codec_.TakeReplies(), kAnnouncement);
  }
  TelnetCodec codec_;
};

TEST_P(TelnetFilterTest, Whole) {
  std::string data;
  codec_.Receive(reinterpret_cast<const uint8_t*>(GetParam().in.data()), GetParam().in.size(),
                 &data);
  EXPECT_EQ(data, GetParam().data);
  EXPECT_EQ(codec_.TakeReplies(), GetParam().replies);
}

// Every command and Enter may be cut anywhere by the reads that bring it.
TEST_P(TelnetFilterTest, SplitIntoSingleBytes) {
  std::string data;
  for (char c : GetParam().in) codec_.Receive(reinterpret_cast<const uint8_t*>(&c), 1, &data);
  EXPECT_EQ(data, GetParam().data);
  EXPECT_EQ(codec_.TakeReplies(), GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetFilterTest,
    ::testing::Values(
        FilterCase{"plain", "hello", "hello", ""},
        FilterCase{"doubled_ff", "a" + kIac + kIac + "b",
                   "a\xff"
                   "b",
                   ""},
        FilterCase{"cr_lf", "yes\r\nno", "yes\rno", ""},
        FilterCase{"cr_nul", "yes\r\0no"s, "yes\rno", ""},
        FilterCase{"lone_cr", "\rA\r\r\n", "\rA\r\r", ""},
        FilterCase{"lf_alone", "a\nb", "a\nb", ""},
        FilterCase{"do_echo_already_agreed", kIac + kDo + kEcho + "x", "x", ""},
        // The answers to the door's offer of binary mode are not answered again.
        FilterCase{"do_binary_answers_the_offer", kIac + kDo + kBinary + kIac + kDo + kBinary, "",
                   ""},
        FilterCase{"dont_binary_refuses_the_offer", kIac + kDont + kBinary, "", ""},
        FilterCase{"wont_binary_refuses_the_offer", kIac + kWont + kBinary + "a\r\0b"s, "a\rb", ""},
        FilterCase{"do_binary_after_a_refusal_is_a_request",
                   kIac + kDont + kBinary + kIac + kDo + kBinary, "", kIac + kWill + kBinary},
        FilterCase{"do_terminal_type_refused", kIac + kDo + kTerminalType, "",
                   kIac + kWont + kTerminalType},
        FilterCase{"will_window_size_refused", kIac + kWill + kWindowSize, "",
                   kIac + kDont + kWindowSize},
        FilterCase{"will_echo_refused", kIac + kWill + kEcho, "", kIac + kDont + kEcho},
        FilterCase{"will_sga_welcome", kIac + kWill + kSga + kIac + kWill + kSga, "",
                   kIac + kDo + kSga},
        FilterCase{"dont_echo_agreed_once", kIac + kDont + kEcho + kIac + kDont + kEcho, "",
                   kIac + kWont + kEcho},
        FilterCase{"wont_unknown_ignored", kIac + kWont + kWindowSize, "", ""},
        FilterCase{"subnegotiation_skipped",
                   "a" + kIac + kSb + kTerminalType + "\x01" + kIac + kSe + "b", "ab", ""},
        FilterCase{
            "ff_inside_subnegotiation",
            kIac + kSb + kWindowSize + "\x00\x50"s + kIac + kIac + "\x00\x18"s + kIac + kSe + "z",
            "z", ""},
        FilterCase{"unclosed_subnegotiation_ends_at_a_command",
                   kIac + kSb + kTerminalType + "junk" + kIac + kDo + kEcho + "ok", "ok", ""},
        FilterCase{"nop_and_go_ahead_dropped", kIac + "\xf1" + "a" + kIac + "\xf9", "a", ""},
        FilterCase{"binary_far_end_keeps_cr_lf", kIac + kWill + kBinary + "\r\n\r\0"s, "\r\n\r\0"s,
                   ""},
        FilterCase{"binary_ended_collapses_again",
                   kIac + kWill + kBinary + kIac + kWont + kBinary + "\r\n", "\r",
                   kIac + kDont + kBinary}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TelnetCodecTest, EscapeDoublesFf) {
  std::string out;
  const uint8_t in[] = {'a', 0xFF, 0xFF, 'b'};
  TelnetCodec::Escape(in, sizeof(in), &out);
  EXPECT_EQ(out,
            "a\xff\xff\xff\xff"
            "b");
}

// Until the far end agrees to binary mode, a CR that is not the start of CR LF goes as CR NUL,
// which a client turns back into the one CR; in binary mode every byte goes as it is.
TEST(TelnetCodecTest, CrGoesAsCrNulUntilBinaryModeIsAgreed) {
  const std::string data = "a\r\nb\r\0c\xff\r"s;
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  TelnetCodec codec;
  codec.Start();
  std::string out;
  codec.Encode(in, data.size(), &out);
  EXPECT_EQ(out, "a\r\nb\r\0\0c\xff\xff\r\0"s);
  EXPECT_FALSE(codec.near_end_binary());
  std::string answer = kIac + kDo + kBinary, ignored;
  codec.Receive(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), &ignored);
  EXPECT_TRUE(codec.near_end_binary());
  out.clear();
  codec.Encode(in, data.size(), &out);
  EXPECT_EQ(out, "a\r\nb\r\0c\xff\xff\r"s);
  // What a client outside binary mode makes of the wire form: the data, byte for byte.
  std::string plain = "a\r\0b\r\0\0c\r"s, wire, got;
  codec.Start();
  codec.Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &wire);
  EXPECT_EQ(wire, "a\r\0\0b\r\0\0\0c\r\0"s);
  TelnetCodec client;
  client.Start();
  client.Receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), &got);
  EXPECT_EQ(got, plain);
}

// A far end repeating a request for an option the door refuses gets one refusal per connection.
TEST(TelnetCodecTest, ARepeatedRefusedRequestIsAnsweredOnce) {
  TelnetCodec codec;
  codec.Start();
  codec.TakeReplies();
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += kIac + kDo + "c" + kIac + kWill + kWindowSize;
  std::string data;
  codec.Receive(reinterpret_cast<const uint8_t*>(flood.data()), flood.size(), &data);
  EXPECT_EQ(data, "");
  EXPECT_EQ(codec.TakeReplies(), kIac + kWont + "\x63" + kIac + kDont + kWindowSize);
  codec.Start();  // a new connection is refused afresh
  codec.TakeReplies();
  codec.Receive(reinterpret_cast<const uint8_t*>(flood.data()), 6, &data);
  EXPECT_EQ(codec.TakeReplies(), kIac + kWont + "\x63" + kIac + kDont + kWindowSize);
}

// Two doors talking to each other settle after one exchange.
TEST(TelnetCodecTest, NegotiationNeverLoops) {
  TelnetCodec a, b;
  a.Start();
  b.Start();
  std::string to_b = a.TakeReplies(), to_a = b.TakeReplies();
  int rounds = 0;
  for (; rounds < 10 && !(to_a.empty() && to_b.empty()); ++rounds) {
    std::string data;
    a.Receive(reinterpret_cast<const uint8_t*>(to_a.data()), to_a.size(), &data);
    b.Receive(reinterpret_cast<const uint8_t*>(to_b.data()), to_b.size(), &data);
    EXPECT_EQ(data, "");
    to_b = a.TakeReplies();
    to_a = b.TakeReplies();
  }
  EXPECT_LT(rounds, 4);
}

// The telnet line over a paced test line: announcements first, 0xFF doubled even when the wire
// takes only half of the pair.
class TelnetLineTest : public ::testing::Test {
 protected:
  TelnetLineTest() {
    auto inner = std::make_unique<FakeLine>(clock_);
    inner_ = inner.get();
    inner_->Configure(LineSettings{9600, 8, 'N', 1});  // about one byte a millisecond
    line_ = WrapTelnet(std::move(inner));
  }
  // Runs the clock until the wire has carried n bytes.
  void SendAll(const std::string& bytes) {
    size_t taken = 0;
    for (int i = 0; i < 100 && taken < bytes.size(); ++i) {
      taken += line_->Write(reinterpret_cast<const uint8_t*>(bytes.data()) + taken,
                            bytes.size() - taken);
      clock_.Advance(1);
    }
    for (int i = 0; i < 30; ++i) {
      line_->ModemStatus();  // finishes half-sent pairs and the announcements
      clock_.Advance(1);
    }
  }

  VirtualClock clock_;
  FakeLine* inner_ = nullptr;
  std::unique_ptr<Line> line_;
};

TEST_F(TelnetLineTest, AnnouncesItselfAndDoublesFfOnOutput) {
  SendAll(
      "\xff"
      "a\xff\r");
  EXPECT_EQ(inner_->TakeSent(), kAnnouncement +
                                    "\xff\xff"
                                    "a\xff\xff\r\0"s);
  EXPECT_EQ(line_->Describe(), "telnet:test");
}

// Once on the paced wire, which takes a write a few bytes at a time, and once on a wire that
// takes each write whole, where the bytes are looked at eight at a time.
class TelnetWireFormTest : public TelnetLineTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Wires, TelnetWireFormTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Whole" : "Paced";
                         });

TEST_P(TelnetWireFormTest, OutputPastItsFirstEightBytesKeepsItsWireForm) {
  inner_->SetUnpaced(GetParam());
  SendAll("");
  inner_->TakeSent();
  struct Case {
    std::string bytes, wire;
  };
  const Case cases[] = {
      {"0123456789abcdef\r\n", "0123456789abcdef\r\n"},
      {"0123456789\xffxyz", "0123456789\xff\xffxyz"},
      {"0123456789ab\rcd", "0123456789ab\r\0cd"s},
      {"0123456789abcdefgh\r", "0123456789abcdefgh\r\0"s},
      // A CR at the end of an eight-byte word takes its LF from the next byte.
      {"0123456\r\n9abcdef", "0123456\r\n9abcdef"},
      {"0123456\rx9abcdef", "0123456\r\0x9abcdef"s},
      {"0123456\r", "0123456\r\0"s},
      {"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"\r\n\r\n\r\r\n\nabcdefgh", "\r\n\r\n\r\0\r\n\nabcdefgh"s},
      {"\n\r0123456789abcdef",
       "\n\r\0"
       "0123456789abcdef"s},
      {"01234567abcdef\xff!", "01234567abcdef\xff\xff!"},
  };
  for (const Case& c : cases) {
    SendAll(c.bytes);
    EXPECT_EQ(inner_->TakeSent(), c.wire) << c.bytes;
  }
}

TEST_F(TelnetLineTest, AnswersArriveBetweenDataAndInputIsFiltered) {
  SendAll("");
  inner_->TakeSent();
  inner_->SetUnpaced(true);
  inner_->Deliver(kIac + kDo + kTerminalType + "hi\r\n" + kIac + kIac);
  uint8_t buf[16];
  size_t n = line_->Read(buf, sizeof(buf));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "hi\r\xff");
  EXPECT_EQ(inner_->TakeSent(), kIac + kWont + kTerminalType);
}

TEST_F(TelnetLineTest, ANewConnectionIsAnnouncedAgain) {
  SendAll("");
  inner_->TakeSent();
  inner_->SetDcd(false);
  SendAll("");
  EXPECT_EQ(inner_->TakeSent(), "");
  inner_->SetDcd(true);
  SendAll("");
  EXPECT_EQ(inner_->TakeSent(), kAnnouncement);
}

// Requests that change state are answered every time; a caller who sends them without reading
// the answers is held back (its input stays unread) instead of making the answers pile up.
TEST_F(TelnetLineTest, UnreadAnswersHoldBackTheCallersInput) {
  SendAll("");
  inner_->TakeSent();
  inner_->SetUnpaced(true);
  inner_->SetPushBack(true);
  std::string toggles;
  for (int i = 0; i < 20000; ++i) toggles += kIac + kDont + kEcho + kIac + kDo + kEcho;
  inner_->Deliver(toggles);
  uint8_t buf[256];
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(line_->Read(buf, sizeof(buf)), 0u);
  size_t unread = inner_->undelivered();
  EXPECT_GT(unread, toggles.size() - 8192);  // at most the pending limit was taken in
  inner_->SetPushBack(false);
  std::string answers;
  for (int i = 0; i < 100000 && inner_->undelivered() > 0; ++i) {
    line_->Read(buf, sizeof(buf));
    answers += inner_->TakeSent();
  }
  EXPECT_EQ(inner_->undelivered(), 0u);
  std::string one_round = kIac + kWont + kEcho + kIac + kWill + kEcho;
  EXPECT_EQ(answers.size(), 20000 * one_round.size());
  EXPECT_EQ(answers.substr(0, one_round.size()), one_round);
}

TEST_F(TelnetLineTest, ABreakIsSentAsACommand) {
  SendAll("");
  inner_->TakeSent();
  line_->SendBreak();
  SendAll("");
  EXPECT_EQ(inner_->TakeSent(), kIac + "\xf3");
}

}  // namespace
}  // namespace platform
