/*
 * Tests the ZMODEM sender against a receiver written out here, so both the decoding of the stream
 * and the replies are under the tests' control. StreamDecoder turns the sent bytes back into
 * headers, subpackets and cancels. ScriptedReceiver records each event, offers it to the test's
 * hook and, if the hook declines, replies by default; the fixture hands that reply to the sender
 * through receiver_. Events are delivered in the middle of a chunk, so the reaction to one decides
 * how the bytes behind it are decoded: asking for a ZRPOS also takes the decoder out of the data.
 */
#include "comm/zmodem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/crc.h"
#include "comm/transfer_test_fixture.h"
#include "comm/zmodem_frame.h"
#include "comm/zmodem_header_reader.h"

namespace comm {
namespace {

using zmodem::Header;

// One thing the sender put on the line, as a receiver decodes it.
struct Event {
  enum Kind { kHeader, kSubpacket, kCancel } kind = kHeader;
  Header header;            // kHeader
  uint8_t header_kind = 0;  // kZhex, kZbin or kZbin32
  std::string data;     // kSubpacket
  uint8_t end = 0;      // its end code
  bool crc_good = false;
};

// Decodes what the sender writes: headers through the kit's own reader, and the subpackets
// that follow ZFILE and ZDATA with their CRC checked.
class StreamDecoder {
 public:
  // Calls on_event for each event as its last byte comes in, so the receiver's reaction
  // (LeaveData after asking for a ZRPOS) applies to the bytes after it.
  void Feed(std::string_view bytes, const std::function<void(const Event&)>& on_event) {
    // An event is handed on before the next byte is decoded. While in_data_ is set FeedData takes
    // every byte, so file data that looks like a header does not reach reader_.
    for (char ch : bytes) {
      uint8_t byte = static_cast<uint8_t>(ch);
      std::vector<Event> events;
      if (in_data_ && FeedData(byte, events)) {
        for (const Event& e : events) on_event(e);
        continue;
      }
      switch (reader_.Feed(byte)) {
        case zmodem::HeaderReader::Result::kHeader: {
          Event e;
          e.kind = Event::kHeader;
          e.header = reader_.header();
          e.header_kind = reader_.kind();
          uint8_t type = reader_.header().type;
          if (type == zmodem::kZdata || type == zmodem::kZfile) {
            // Set before on_event runs, because the callback may ask for a ZRPOS and so call
            // LeaveData. Set afterwards, it would undo that, and the rest of a refused frame would
            // be taken for file data. The kind of the header also fixes the CRC of the subpackets
            // behind it: 32 bits after ZBIN32, otherwise 16.
            in_data_ = true;
            crc32_ = reader_.kind() == zmodem::kZbin32;
            data_.clear();
            escape_ = false;
            crc_left_ = -1;
          }
          on_event(e);
          break;
        }
        case zmodem::HeaderReader::Result::kCancelled: {
          Event e;
          e.kind = Event::kCancel;
          on_event(e);
          break;
        }
        default:
          break;
      }
    }
  }
  // Back to hunting for headers: what is left of a frame is thrown away.
  void LeaveData() { in_data_ = false; }

 private:
  // True when the byte belonged to a subpacket.
  bool FeedData(uint8_t byte, std::vector<Event>& events) {
    // A bare XON is flow control and not content; one that belongs to the file arrives escaped.
    if (!escape_ && byte == zmodem::kXon) return true;
    if (!escape_ && byte == zmodem::kZdle) {
      escape_ = true;
      return true;
    }
    uint8_t plain = byte;
    if (escape_) {
      escape_ = false;
      // An end code counts as such only while data comes. Once crc_left_ is set, an escaped byte
      // is part of the CRC.
      if (crc_left_ < 0 && byte >= zmodem::kZcrce && byte <= zmodem::kZcrcw) {
        end_ = byte;
        crc_left_ = crc32_ ? 4 : 2;
        crc_.clear();
        return true;
      }
      // Two codes stand for 0x7F and 0xFF; the other escapes are undone by flipping bit 6, so ZDLE
      // 0x4D gives back 0x0D, a CR.
      plain = byte == zmodem::kRub0 ? 0x7F : byte == zmodem::kRub1 ? 0xFF : byte ^ 0x40;
    }
    if (crc_left_ < 0) {
      data_.push_back(static_cast<char>(plain));
      return true;
    }
    crc_.push_back(static_cast<char>(plain));
    // Counts bytes after unescaping, so a CRC byte that needed an escape still counts once.
    if (--crc_left_ > 0) return true;
    Event e;
    e.kind = Event::kSubpacket;
    e.data = data_;
    e.end = end_;
    // The CRC covers the data and the end code. Run on over its own CRC bytes, CRC-32 ends at a
    // fixed residue and CRC-16 at 0, so the received value need not be put together and compared.
    std::string checked = data_ + static_cast<char>(end_) + crc_;
    const auto* p = reinterpret_cast<const uint8_t*>(checked.data());
    e.crc_good = crc32_ ? Crc32(p, checked.size()) == kCrc32Residue : Crc16(p, checked.size()) == 0;
    events.push_back(e);
    data_.clear();
    crc_left_ = -1;
    // ZCRCE and ZCRCW end the frame, and a header comes next. After the other two end codes
    // another subpacket follows directly, so in_data_ stays set.
    if (end_ == zmodem::kZcrce || end_ == zmodem::kZcrcw) in_data_ = false;
    return true;
  }

  zmodem::HeaderReader reader_;
  bool in_data_ = false;
  bool crc32_ = false;
  bool escape_ = false;
  int crc_left_ = -1;  // CRC bytes still to come; -1 while data comes
  uint8_t end_ = 0;
  std::string data_;
  std::string crc_;
};

std::string HexHeader(uint8_t type, std::array<uint8_t, 4> data = {}) {
  std::vector<uint8_t> out;
  // A new Escaper for each header, so no escaping state is carried from one answer to the next.
  zmodem::Escaper escaper;
  zmodem::AppendHexHeader(out, escaper, Header{type, data});
  return {out.begin(), out.end()};
}
std::string PositionHeader(uint8_t type, uint32_t position) {
  return HexHeader(type, Header::WithPosition(type, position).data);
}

// A receiver that behaves as a ZMODEM receiver should, with hooks for a test to answer
// otherwise. It keeps every file it received whole.
class ScriptedReceiver {
 public:
  uint8_t flags = zmodem::kCanFc32 | 0x03;  // CANFC32 CANOVIO CANFDX
  uint16_t buffer_length = 0;
  // Returns true when it answered the event itself (or chose to say nothing).
  std::function<bool(const Event&, std::string& answer)> hook;

  // Filled before the hook is asked, so it also holds the events that a hook answers or ignores.
  std::vector<Event> events;
  std::vector<std::string> files;  // received whole (ZEOF at their length)
  std::vector<std::string> names;  // ZFILE data
  // The good data of the file under way. It is emptied when the next file name comes, not at ZEOF,
  // and its length is the position the receiver wants next.
  std::string current;

  // When set, the answer to the ZFILE data instead of ZRPOS 0 (once).
  std::string file_answer;

  std::string Answer(std::string_view sent) {
    std::string answer;
    decoder_.Feed(sent, [&](const Event& e) {
      events.push_back(e);
      if (hook && hook(e, answer)) return;
      Default(e, answer);
    });
    return answer;
  }

  // Asks for the data from position on, as a receiver does after a damaged subpacket.
  std::string Zrpos(uint32_t position) {
    // The sender has not seen the ZRPOS yet, so more of the old frame may still come in. Leaving
    // the data here keeps that rest out of current until a new ZDATA header starts a frame.
    decoder_.LeaveData();
    return PositionHeader(zmodem::kZrpos, position);
  }

  std::string Zrinit() const {
    // The buffer length goes low byte first: 2048 is 0x0800 and gives 0x00, 0x08. A length of 0
    // sets no limit for the sender.
    return HexHeader(zmodem::kZrinit, {static_cast<uint8_t>(buffer_length),
                                       static_cast<uint8_t>(buffer_length >> 8), 0, flags});
  }

 private:
  void Default(const Event& e, std::string& answer) {
    if (e.kind == Event::kSubpacket) {
      if (!e.crc_good) {
        // Nothing of a damaged subpacket is kept; the data is asked for again from the end of the
        // last good one.
        answer += Zrpos(current.size());
        return;
      }
      if (expect_name_) {
        expect_name_ = false;
        names.push_back(e.data);
        current.clear();
        // The exchange empties file_answer, so a ZSKIP or ZCRC set by a test applies to one file
        // and the next gets ZRPOS 0.
        answer += file_answer.empty() ? Zrpos(0) : std::exchange(file_answer, "");
        return;
      }
      current += e.data;
      // ZCRCW is the end code after which the sender waits; the ZACK tells it how much has
      // arrived.
      if (e.end == zmodem::kZcrcw) answer += PositionHeader(zmodem::kZack, current.size());
      return;
    }
    if (e.kind != Event::kHeader) return;
    switch (e.header.type) {
      case zmodem::kZrqinit:
        answer += Zrinit();
        break;
      case zmodem::kZfile:
        expect_name_ = true;
        break;
      case zmodem::kZdata:
        // A frame that starts elsewhere would leave a gap or a repeat in current. One that starts
        // at the right place needs no answer.
        if (e.header.Position() != current.size()) answer += Zrpos(current.size());
        break;
      case zmodem::kZeof:
        // A ZEOF whose position differs from the length received so far gets no answer and stores
        // nothing, so a file cut short does not end up in files.
        if (e.header.Position() == current.size()) {
          files.push_back(current);
          answer += Zrinit();
        }
        break;
      case zmodem::kZfin:
        answer += HexHeader(zmodem::kZfin);
        break;
      // Other headers get no answer here. A test that provokes one, such as the sender's ZCRC, has
      // to reply in its hook.
      default:
        break;
    }
  }

  StreamDecoder decoder_;
  bool expect_name_ = false;
};

class ZmodemTest : public testing::TransferTest {
 protected:
  ZmodemTest() {
    receiver_ = [this](std::string_view sent) { return rz_.Answer(sent); };
  }

  // Sends the files of mask; returns the status the send ended with.
  CommStatus Send(const std::string& mask) {
    InitZmodem(z_, *kit_, host_.files(), *port_);
    EXPECT_EQ(kit_->status(), 0);
    TransferSession& s = z_->session();
    Attach(s);
    s.SetFileMask(mask);
    s.SetStatusProc([this](TransferSession&, bool, bool) { seen_status_.push_back(kit_->status()); });
    s.log_proc = [this](TransferSession&, uint8_t event) { log_events_.push_back(event); };
    ZmodemSend(*z_);
    CommStatus result = kit_->status();
    host_.clock().Advance(1000);  // what is still on its way out
    Pump();
    return result;
  }

  // The lengths of the data subpackets after the n-th ZDATA header (0 = the first).
  std::vector<size_t> SubpacketsAfterZdata(int n) {
    std::vector<size_t> lengths;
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

  // Repeatable test data from a linear congruential generator whose unsigned arithmetic wraps
  // modulo 2^32. It takes bits 16 to 23, as the low bits of such a generator repeat after short
  // periods. The first x is 0xD3DC167E, so the first byte is 0xDC. A shorter pattern is the start
  // of a longer one.
  static std::string Pattern(size_t size) {
    std::string bytes;
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
      x = x * 1103515245 + 12345;
      bytes.push_back(static_cast<char>(x >> 16));
    }
    return bytes;
  }

  ScriptedReceiver rz_;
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
  EXPECT_EQ(rz_.names[0].substr(0, 12), std::string("empty.txt\0" "0 ", 12));
  EXPECT_EQ(transcript_.substr(transcript_.size() - 2), "OO");
  EXPECT_EQ(log_events_, (std::vector<uint8_t>{log_event::kFileStarted, log_event::kFileSent}));
}

TEST_F(ZmodemTest, AFileArrivesWholeInFullSubpacketsWithCrc32) {
  // 3000 + 2 + 8 = 3010 bytes, which is 1024 + 1024 + 962. The tail makes sure that bytes needing
  // an escape occur: ZDLE, and DLE, XON and XOFF with and without the high bit, besides a CR
  // behind @.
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
  EXPECT_EQ(z_->session().check_kind, check_kind::kCrc32);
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
    // ZRQINIT goes out before the receiver's flags are known and ZFIN closes the session; these
    // two are expected in hex, the others in binary with CRC-16.
    bool hex = e.header.type == zmodem::kZrqinit || e.header.type == zmodem::kZfin;
    EXPECT_EQ(e.header_kind, hex ? zmodem::kZhex : zmodem::kZbin) << int(e.header.type);
    binary += !hex;
  }
  EXPECT_EQ(binary, 3);  // ZFILE, ZDATA, ZEOF
  EXPECT_EQ(z_->session().check_kind, check_kind::kCrc16);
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
    rz_ = ScriptedReceiver();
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
    std::vector<size_t> lengths = SubpacketsAfterZdata(c.zrpos_count);
    // Keeps the first five. If fewer came, resize pads with zeros and the comparison fails.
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
  EXPECT_FALSE(z_->session().file_open);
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
    rz_ = ScriptedReceiver();
    WriteFile("A.TXT", Pattern(5000));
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
  }
}

TEST_F(ZmodemTest, TheStatusProcedureNeverSeesHeaderCodes) {
  WriteFile("A.TXT", Pattern(60000));
  ASSERT_EQ(Send("A.TXT"), 0);
  // Makes sure the loop below has codes to look at; over an empty list it would pass without
  // checking anything.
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
      // The hook runs before the receiver stores the name, so names is still empty for the name
      // subpacket and that one is left out. It is answered with ZRPOS, not ZACK, and could leave
      // the wait set.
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
      // The reply carries the CRC in the four bytes that hold a position in other headers. The
      // hook then has to ask for the data itself, or the file would not be sent.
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
  EXPECT_GE(seconds, 11 * 59);
  EXPECT_LE(seconds, 11 * 61);
  EXPECT_TRUE(log_events_.empty());
}

TEST_F(ZmodemTest, LocalAbortMidFileSendsTheCancelSequenceAnd9902) {
  WriteFile("A.TXT", Pattern(100000));
  kit_->SetAbortCheck(*port_, [this] { return rz_.current.size() > 20000; });
  EXPECT_EQ(Send("A.TXT"), status::kCancelled);
  std::string tail = std::string(8, '\x18') + std::string(10, '\x08');
  EXPECT_TRUE(transcript_.ends_with(tail)) << transcript_.size();
  EXPECT_EQ(log_events_.back(), log_event::kFileFailed);
  EXPECT_FALSE(z_->session().file_open);
  EXPECT_FALSE(port_->plain_status);
}

TEST_F(ZmodemTest, ZabortDuringDataEnds9902AndAMissingFile9906) {
  WriteFile("A.TXT", Pattern(50000));
  rz_.hook = [&](const Event& e, std::string& answer) {
    // The hook runs before the subpacket in hand is added to current. With 1024 bytes in each,
    // eight are kept, 8192 bytes, and the ninth is the first to be answered with ZABORT.
    if (e.kind == Event::kSubpacket && rz_.current.size() > 8000) {
      answer += HexHeader(zmodem::kZabort);
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("A.TXT"), status::kCancelled);
  rz_ = ScriptedReceiver();
  EXPECT_EQ(Send("NONE.*"), status::kNoFileSent);
}

TEST_F(ZmodemTest, AnOutputRingTooSmallForASubpacketIsRefused) {
  kit_->ClosePort(port_);
  kit_->OpenPort(port_, 0, kBaud, Parity::kNone, 8, 1, 4096, 2048);
  // Called directly, since Send expects status 0 and goes on to use z_, which stays null here.
  InitZmodem(z_, *kit_, host_.files(), *port_);
  EXPECT_EQ(kit_->status(), 19936);
  EXPECT_EQ(z_, nullptr);
}

}  // namespace
}  // namespace comm
