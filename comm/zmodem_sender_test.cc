/*
 * Runs the ZMODEM sender from start to finish against a fake receiver, on a simulated line with a
 * virtual clock. A typical test writes files, adjusts or hooks rz_ and calls Send, which sets up
 * z_, runs the send and drains the line. What the sender writes passes through receiver_ to
 * rz_.Answer, whose result is the reply. The checks then read what is left behind: decoded events
 * and files in rz_, the raw transcript_, and the codes gathered by the status and log callbacks.
 * Those callbacks add to fixture members across sends, so a test that sends in a loop clears the
 * ones it checks.
 */
#include "comm/zmodem_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/crc.h"
#include "comm/fake_zmodem_receiver.h"
#include "comm/transfer_test_fixture.h"
#include "comm/zmodem_frame.h"
#include "comm/zmodem_header_reader.h"
#include "platform/fake_line.h"

namespace comm {
namespace {

using testing::HexHeader;
using testing::PositionHeader;
using testing::ZmodemEvent;
using testing::ZmodemReceiver;
using Event = ZmodemEvent;

class ZmodemTest : public testing::TransferTest {
 protected:
  // A derived fixture can pass another layer letter and its own line maker and keep the helpers
  // below, as ZmodemEndlessLineTest does.
  explicit ZmodemTest(char layer = 'U', LineMaker make_line = nullptr)
      : TransferTest(layer, std::move(make_line)) {
    // Looks at rz_ when it is called, so a test may assign a new ZmodemReceiver to rz_ between
    // sends without wiring it up again.
    receiver_ = [this](std::string_view sent) { return rz_.Answer(sent); };
  }

  // Sends the files of mask; returns the status the send ended with.
  CommStatus Send(const std::string& mask) {
    InitZmodem(z_, *kit_, host_.files(), *port_);
    EXPECT_EQ(kit_->status(), 0);
    TransferSession& s = z_->session();
    Attach(s);
    s.SetFileMask(mask);
    s.SetStatusProc(
        [this](TransferSession&, bool, bool) { seen_status_.push_back(kit_->status()); });
    s.SetLogProc([this](TransferSession&, uint8_t event) { log_events_.push_back(event); });
    ZmodemSend(*z_);
    // Taken before the clock moves on, so the draining below cannot change the status the test
    // sees. Checks on the end of transcript_ rely on that draining, as the last bytes may still be
    // on their way when ZmodemSend returns.
    CommStatus result = kit_->status();
    host_.clock().Advance(1000);  // what is still on its way out
    Pump();
    return result;
  }

  // The lengths of the data subpackets after the n-th ZDATA header (0 = the first).
  std::vector<size_t> SubpacketsAfterZdata(int n) {
    std::vector<size_t> lengths;
    // Starts at -1 so that the file name subpacket, which comes before the first ZDATA, is not
    // counted for n = 0. With fewer than n + 1 ZDATA headers the result is empty. Meant for a send
    // of one file, since a second file's name subpacket would count under the ZDATA before it.
    int zdata = -1;
    for (const Event& e : rz_.events) {
      if (e.kind == Event::kHeader && e.header.type == zmodem::kZdata) {
        if (++zdata > n) break;
      } else if (e.kind == Event::kSubpacket && zdata == n) {
        lengths.push_back(e.data.size());
      }
    }
    return lengths;
  }

  std::vector<uint8_t> HeaderTypes() {
    std::vector<uint8_t> types;
    for (const Event& e : rz_.events) {
      if (e.kind == Event::kHeader) types.push_back(e.header.type);
    }
    return types;
  }

  static std::string Pattern(size_t size) {
    std::string bytes;
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
      x = x * 1103515245 + 12345;
      bytes.push_back(static_cast<char>(x >> 16));
    }
    return bytes;
  }

  ZmodemReceiver rz_;
  std::unique_ptr<ZmodemSender> z_;
  std::vector<CommStatus> seen_status_;
  std::vector<uint8_t> log_events_;
  size_t count_ = 0;
};

// ---- Whole sends ----

TEST_F(ZmodemTest, AnEmptyFileIsOneEmptyZcrceSubpacket) {
  WriteFile("EMPTY.TXT", "");
  ASSERT_EQ(Send("EMPTY.TXT"), 0);
  EXPECT_EQ(HeaderTypes(), (std::vector<uint8_t>{zmodem::kZrqinit, zmodem::kZfile, zmodem::kZdata,
                                                 zmodem::kZeof, zmodem::kZfin}));
  std::vector<size_t> lengths = SubpacketsAfterZdata(0);
  EXPECT_EQ(lengths, std::vector<size_t>{0});
  ASSERT_EQ(rz_.files.size(), 1u);
  EXPECT_EQ(rz_.files[0], "");
  // The name in lower case, a NUL, the length in decimal and a space: 9 + 1 + 1 + 1 = 12
  // characters. The literal is split because \0 with a 0 right behind it would be read as one
  // octal escape, and the count is given because the NUL would otherwise end the string.
  EXPECT_EQ(rz_.names[0].substr(0, 12), std::string("empty.txt\0"
                                                    "0 ",
                                                    12));
  EXPECT_EQ(transcript_.substr(transcript_.size() - 2), "OO");
  EXPECT_EQ(log_events_, (std::vector<uint8_t>{log_event::kFileStarted, log_event::kFileSent}));
}

TEST_F(ZmodemTest, AFileArrivesWholeInFullSubpacketsWithCrc32) {
  std::string bytes = Pattern(3000) + "@\r" + std::string("\x18\x10\x11\x13\x90\x91\x93\xff", 8);
  WriteFile("DATA.BIN", bytes);
  ASSERT_EQ(Send("DATA.BIN"), 0);
  ASSERT_EQ(rz_.files.size(), 1u);
  EXPECT_TRUE(rz_.files[0] == bytes);
  EXPECT_EQ(SubpacketsAfterZdata(0), (std::vector<size_t>{1024, 1024, 962}));
  for (const Event& e : rz_.events) {
    if (e.kind == Event::kSubpacket) {
      EXPECT_TRUE(e.crc_good);
    }
    if (e.kind == Event::kHeader && e.header.type == zmodem::kZdata) {
      EXPECT_EQ(e.header_kind, zmodem::kZbin32);
    }
  }
  EXPECT_NE(transcript_.find("@\x18\x4d"), std::string::npos) << "CR after @ escaped";
  EXPECT_EQ(z_->session().check_kind(), check_kind::kCrc32);
}

TEST_F(ZmodemTest, WithoutCanFc32BinaryHeadersAndSubpacketsUseCrc16) {
  rz_.flags = 0x03;
  std::string bytes = Pattern(2500);
  WriteFile("DATA.BIN", bytes);
  ASSERT_EQ(Send("DATA.BIN"), 0);
  EXPECT_TRUE(rz_.files.at(0) == bytes);
  int binary = 0;
  for (const Event& e : rz_.events) {
    if (e.kind == Event::kSubpacket) {
      EXPECT_TRUE(e.crc_good);
    }
    if (e.kind != Event::kHeader) continue;
    bool hex = e.header.type == zmodem::kZrqinit || e.header.type == zmodem::kZfin;
    EXPECT_EQ(e.header_kind, hex ? zmodem::kZhex : zmodem::kZbin) << int(e.header.type);
    binary += !hex;
  }
  EXPECT_EQ(binary, 3);  // ZFILE, ZDATA, ZEOF
  EXPECT_EQ(z_->session().check_kind(), check_kind::kCrc16);
}

TEST_F(ZmodemTest, ZrposShrinksTheBlockToHalfAndFiveSubpacketsLaterItIsWholeAgain) {
  // An output ring that holds only a few subpackets, so the sender is not yet past the
  // fourth when the receiver's ZRPOS comes in.
  kit_->ClosePort(port_);
  kit_->OpenPort(port_, 0, kBaud, Parity::kNone, 8, 1, kRingSize, 2100);
  struct Case {
    const char* what;
    int zrpos_count;  // ZRPOS answers in a row, each to a ZDATA header
    std::vector<size_t> after_last;
  } cases[] = {
      {"once", 1, {512, 512, 512, 512, 1024}},
      {"twice", 2, {256, 256, 256, 256, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rz_ = ZmodemReceiver();
    transcript_.clear();
    int left = c.zrpos_count;
    rz_.hook = [&](const Event& e, std::string& answer) {
      bool zdata = e.kind == Event::kHeader && e.header.type == zmodem::kZdata;
      if (!zdata || left == 0) return false;
      --left;
      answer += rz_.Zrpos(rz_.current.size());
      return true;
    };
    std::string bytes = Pattern(20000);
    WriteFile("DATA.BIN", bytes);
    ASSERT_EQ(Send("DATA.BIN"), 0);
    EXPECT_TRUE(rz_.files.at(0) == bytes);
    // The refused ZDATA headers have the numbers 0 to zrpos_count - 1, so the first accepted one
    // is number zrpos_count. After two refusals the block has gone from 1024 to 512 to 256; it
    // stays there for four subpackets and is back at 1024 with the fifth.
    std::vector<size_t> lengths = SubpacketsAfterZdata(c.zrpos_count);
    lengths.resize(5);
    EXPECT_EQ(lengths, c.after_last);
  }
}

TEST_F(ZmodemTest, ASkippedFileIsClosedAndTheNextOneOffered) {
  WriteFile("A.TXT", "first");
  WriteFile("B.TXT", "second");
  rz_.file_answer = HexHeader(zmodem::kZskip);
  ASSERT_EQ(Send("*.TXT"), 0);
  EXPECT_EQ(rz_.files, std::vector<std::string>{"second"});
  EXPECT_EQ(log_events_, (std::vector<uint8_t>{log_event::kFileStarted, log_event::kFileSkipped,
                                               log_event::kFileStarted, log_event::kFileSent}));
  EXPECT_FALSE(z_->session().file_open());
  EXPECT_NE(std::find(seen_status_.begin(), seen_status_.end(), status::kFileSkipped),
            seen_status_.end());
}

TEST_F(ZmodemTest, TheOnlyFileSkippedEndsWithZfinAndSuccess) {
  WriteFile("A.TXT", "first");
  rz_.file_answer = HexHeader(zmodem::kZskip);
  ASSERT_EQ(Send("A.TXT"), 0);
  EXPECT_EQ(HeaderTypes().back(), zmodem::kZfin);
  EXPECT_TRUE(rz_.files.empty());
}

TEST_F(ZmodemTest, FiveCancelsEndTheSendAndFourDoNot) {
  struct Case {
    std::string cancels;
    CommStatus status;
  } cases[] = {
      {std::string(5, '\x18'), status::kCancelled},
      {std::string(4, '\x18'), status::kOk},
  };
  for (const Case& c : cases) {
    rz_ = ZmodemReceiver();
    std::string bytes = Pattern(5000);
    WriteFile("A.TXT", bytes);
    // Gives the cancels to the first ZRQINIT only. A sender that lost the ZRINIT behind them would
    // ask again, get a normal answer and still succeed, so the status alone cannot tell; the count
    // of ZRQINIT headers below can.
    bool sent = false;
    rz_.hook = [&](const Event& e, std::string& answer) {
      if (e.kind == Event::kHeader && e.header.type == zmodem::kZrqinit && !sent) {
        sent = true;
        answer += c.cancels + rz_.Zrinit();
        return true;
      }
      return false;
    };
    EXPECT_EQ(Send("A.TXT"), c.status) << c.cancels.size();
    // Four cancels are noise: the ZRINIT behind them is taken (no second ZRQINIT after a
    // wait) and the file arrives whole.
    if (c.status == status::kOk) {
      std::vector<uint8_t> types = HeaderTypes();
      EXPECT_EQ(std::count(types.begin(), types.end(), zmodem::kZrqinit), 1);
      ASSERT_EQ(rz_.files.size(), 1u);
      EXPECT_TRUE(rz_.files[0] == bytes);
    }
  }
}

TEST_F(ZmodemTest, TheStatusProcedureNeverSeesHeaderCodes) {
  WriteFile("A.TXT", Pattern(60000));
  ASSERT_EQ(Send("A.TXT"), 0);
  ASSERT_GT(seen_status_.size(), 3u);
  for (CommStatus code : seen_status_) {
    EXPECT_NE(code, status::kHeaderArrived);
    EXPECT_NE(code, status::kNoHeaderYet);
  }
}

TEST_F(ZmodemTest, AReceiverWithABufferGetsZcrcwAndNothingMoreUntilItsZack) {
  rz_.buffer_length = 2048;
  std::string bytes = Pattern(7000);
  WriteFile("A.TXT", bytes);
  size_t since_zdata = 0;
  bool waiting_for_zack = false;
  rz_.hook = [&](const Event& e, std::string&) {
    if (e.kind == Event::kHeader && e.header.type == zmodem::kZdata) {
      EXPECT_FALSE(waiting_for_zack) << "new frame before the ZACK went out";
      since_zdata = 0;
    } else if (e.kind == Event::kSubpacket && !rz_.names.empty()) {
      EXPECT_FALSE(waiting_for_zack) << "data after a ZCRCW";
      since_zdata += e.data.size();
      EXPECT_LE(since_zdata, 2048u);
      waiting_for_zack = e.end == zmodem::kZcrcw;
    }
    return false;
  };
  // The receiver's ZACK clears the wait as it goes out.
  testing::Receiver inner = receiver_;
  receiver_ = [&](std::string_view sent) {
    std::string answer = inner(sent);
    // A hex header starts with two pad characters, ZDLE, B and two hex digits for the type, so its
    // first six characters identify a ZACK whatever position it carries.
    if (answer.find(HexHeader(zmodem::kZack).substr(0, 6)) != std::string::npos) {
      waiting_for_zack = false;
    }
    return answer;
  };
  ASSERT_EQ(Send("A.TXT"), 0);
  EXPECT_TRUE(rz_.files.at(0) == bytes);
  EXPECT_EQ(SubpacketsAfterZdata(0).size(), 2u);
}

TEST_F(ZmodemTest, ZcrcIsAnsweredWithTheFilesCrc) {
  std::string bytes = Pattern(3000);
  WriteFile("A.TXT", bytes);
  uint32_t crc = 0;
  rz_.file_answer = HexHeader(zmodem::kZcrc);
  rz_.hook = [&](const Event& e, std::string& answer) {
    if (e.kind == Event::kHeader && e.header.type == zmodem::kZcrc) {
      crc = e.header.Position();
      answer += PositionHeader(zmodem::kZrpos, 0);
      return true;
    }
    return false;
  };
  ASSERT_EQ(Send("A.TXT"), 0);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(crc, Crc32(p, bytes.size()));
  EXPECT_TRUE(rz_.files.at(0) == bytes);
}

// On the 115200 bps test line a header of 21 characters takes about 1.8 ms to arrive; the
// sender's next header must follow within a millisecond of its last character, not on a tick.
TEST_F(ZmodemTest, TheSenderAnswersAHeaderWithinAMillisecondOfItsArrival) {
  WriteFile("A.TXT", "a");
  WriteFile("B.TXT", "b");
  std::vector<int64_t> answered_at;  // when a ZRINIT went onto the line
  std::vector<int64_t> zfile_seen_at;
  rz_.hook = [&](const Event& e, std::string&) {
    int64_t now = host_.clock().MonotonicMs();
    if (e.kind == Event::kHeader && e.header.type == zmodem::kZfile) zfile_seen_at.push_back(now);
    if (e.kind == Event::kHeader &&
        (e.header.type == zmodem::kZrqinit || e.header.type == zmodem::kZeof)) {
      // Entry 0 is the ZRQINIT and entry 1 the ZEOF of the first file, each the cause of the ZFILE
      // with the same index. The ZEOF of the second file has no ZFILE behind it, so this list is
      // the longer one.
      answered_at.push_back(now);
    }
    return false;
  };
  ASSERT_EQ(Send("*.TXT"), 0);
  ASSERT_EQ(zfile_seen_at.size(), 2u);
  // A character takes 10 bits with its start and stop bit, so 210 bits last 1.82 ms and the 120
  // below 1.04 ms. With the millisecond granted to the sender the limit is 3.86 ms; in whole
  // milliseconds a gap of 3 passes and 4 fails.
  const double header_ms = 21 * 10 * 1000.0 / kBaud;
  // A binary ZFILE header is seen by the receiver once its 12 or so characters have left.
  const double zfile_ms = 12 * 10 * 1000.0 / kBaud;
  for (size_t i = 0; i < zfile_seen_at.size(); ++i) {
    EXPECT_LE(zfile_seen_at[i] - answered_at[i], header_ms + zfile_ms + 1.0) << i;
  }
}

// ---- Failures ----

TEST_F(ZmodemTest, AReceiverThatNeverAnswersGetsElevenZrqinitThen9934) {
  rz_.hook = [this](const Event& e, std::string&) {
    count_ += e.kind == Event::kHeader && e.header.type == zmodem::kZrqinit;
    return true;
  };
  WriteFile("A.TXT", "x");
  int64_t start = host_.clock().MonotonicMs();
  EXPECT_EQ(Send("A.TXT"), status::kNoHandshake);
  EXPECT_EQ(count_, 11u);
  int64_t seconds = (host_.clock().MonotonicMs() - start) / 1000;
  // Eleven waits of about 60 seconds, 649 to 671 in all. The second that Send adds at its end is
  // included.
  EXPECT_GE(seconds, 11 * 59);
  EXPECT_LE(seconds, 11 * 61);
  EXPECT_TRUE(log_events_.empty());
}

// A modem back in command mode after the carrier dropped: it never answers, and its text keeps
// coming for minutes. Every look at the line finds more, and time passes while the sender
// looks (through a driver layer, whose status call reads the line each time).
class EndlessTalker : public platform::FakeLine {
 public:
  static constexpr int64_t kTalksForMs = 5 * 60 * 1000;

  // The talk is timed from construction, not from the first Read. The clock must outlive the line,
  // which keeps a reference to it.
  explicit EndlessTalker(platform::VirtualClock& clock)
      : FakeLine(clock), clock_(clock), until_ms_(clock.MonotonicMs() + kTalksForMs) {}

  int64_t until_ms() const { return until_ms_; }

  size_t Read(uint8_t* buf, size_t max) override {
    if (clock_.MonotonicMs() < until_ms_) {
      // Adds one message of 16 characters per look, and only below 64 undelivered bytes, so there
      // is always more to read but the backlog stays small.
      if (undelivered() < 64) Deliver("NO CARRIER\r\nOK\r\n");
      // Moves time on with the reading itself. A loop that reads until nothing is left goes
      // through the whole talk here, and a wait that checks the clock only on an empty line would
      // last as long.
      clock_.Advance(1);
    }
    return FakeLine::Read(buf, max);
  }

 private:
  platform::VirtualClock& clock_;
  int64_t until_ms_;
};

class ZmodemEndlessLineTest : public ZmodemTest {
 protected:
  ZmodemEndlessLineTest()
      : ZmodemTest('F', [](platform::VirtualClock& clock) {
          return std::make_unique<EndlessTalker>(clock);
        }) {}
};

TEST_F(ZmodemEndlessLineTest, AHeaderWaitEndsAtItsTimeHoweverManyBytesKeepArriving) {
  std::vector<int64_t> zrqinit_at;
  rz_.hook = [&](const Event& e, std::string&) {
    if (e.kind == Event::kHeader && e.header.type == zmodem::kZrqinit) {
      zrqinit_at.push_back(host_.clock().MonotonicMs());
    }
    return true;
  };
  WriteFile("A.TXT", "x");
  EXPECT_EQ(Send("A.TXT"), status::kNoHandshake);
  ASSERT_EQ(zrqinit_at.size(), 11u);
  // The limit leaves one second over the 60-second wait. A wait that ended only when the line fell
  // quiet would make the first gap about 300 seconds.
  for (size_t i = 1; i < zrqinit_at.size(); ++i) {
    EXPECT_LE(zrqinit_at[i] - zrqinit_at[i - 1], 61 * 1000) << i;
  }
  // The line was talking through the first waits.
  EXPECT_LT(zrqinit_at[4], static_cast<EndlessTalker*>(line_)->until_ms());
}

TEST_F(ZmodemTest, AReceiverSilentAfterZfileOrZeofGetsItsRetriesThen2923) {
  struct Case {
    uint8_t ignored;  // the header the receiver stops answering
    size_t sent;      // how often the sender puts it out
  } cases[] = {{zmodem::kZfile, 11}, {zmodem::kZeof, 21}};
  for (const Case& c : cases) {
    rz_ = ZmodemReceiver();
    log_events_.clear();
    WriteFile("A.TXT", Pattern(3000));
    size_t seen = 0;
    rz_.hook = [&](const Event& e, std::string&) {
      // In the ZEOF round only that header is ignored; name and data get their normal answers, so
      // the whole file is out before the retries begin.
      if (e.kind == Event::kHeader && e.header.type == c.ignored) {
        ++seen;
        return true;
      }
      // A ZFILE left unanswered leaves its name subpacket unanswered too.
      return c.ignored == zmodem::kZfile && e.kind == Event::kSubpacket;
    };
    EXPECT_EQ(Send("A.TXT"), status::kTimeout) << int(c.ignored);
    EXPECT_EQ(seen, c.sent) << int(c.ignored);
    EXPECT_EQ(log_events_.back(), log_event::kFileFailed);
  }
}

TEST_F(ZmodemTest, LocalAbortMidFileSendsTheCancelSequenceAnd9902) {
  WriteFile("A.TXT", Pattern(100000));
  kit_->SetAbortCheck(*port_, [this] { return rz_.current.size() > 20000; });
  EXPECT_EQ(Send("A.TXT"), status::kCancelled);
  std::string tail = std::string(8, '\x18') + std::string(10, '\x08');
  // Send has drained the line by now, so this also shows that no file data follows the 18 bytes of
  // the cancel sequence.
  EXPECT_TRUE(transcript_.ends_with(tail)) << transcript_.size();
  EXPECT_EQ(log_events_.back(), log_event::kFileFailed);
  EXPECT_FALSE(z_->session().file_open());
  EXPECT_FALSE(port_->plain_status());
}

TEST_F(ZmodemTest, ZabortDuringDataEnds9902AndAMissingFile9906) {
  WriteFile("A.TXT", Pattern(50000));
  rz_.hook = [&](const Event& e, std::string& answer) {
    if (e.kind == Event::kSubpacket && rz_.current.size() > 8000) {
      answer += HexHeader(zmodem::kZabort);
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("A.TXT"), status::kCancelled);
  // Also removes the hook that answers with ZABORT, so the second send meets a normal receiver.
  rz_ = ZmodemReceiver();
  EXPECT_EQ(Send("NONE.*"), status::kNoFileSent);
}

TEST_F(ZmodemTest, AnOutputRingTooSmallForASubpacketIsRefused) {
  kit_->ClosePort(port_);
  // Escaping can turn 1024 data bytes into 2048, and the end code and CRC come on top, so an
  // output ring of 2048 cannot hold the largest subpacket. The 2100 of the ZRPOS test is accepted.
  kit_->OpenPort(port_, 0, kBaud, Parity::kNone, 8, 1, 4096, 2048);
  InitZmodem(z_, *kit_, host_.files(), *port_);
  EXPECT_EQ(kit_->status(), 19936);
  EXPECT_EQ(z_, nullptr);
}

}  // namespace
}  // namespace comm
