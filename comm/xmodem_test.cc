/*
 * Runs the XMODEM, YMODEM and ASCII senders against scripted receivers and checks the final
 * status, the blocks that arrived and the bookkeeping. The fixture supplies the host, the port and
 * the line; a BlockReceiver records each event and asks the test's function for the answer.
 * SendX() and SendY() write or name the files, attach the receiver, deliver the start character
 * and run the send to its end. The sender stays alive afterwards, so a test can still look at its
 * session. Tests that send several times drop leftover input or build a new sender between sends.
 */
#include "comm/xmodem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/ascii_sender.h"
#include "comm/crc.h"
#include "comm/transfer_test_fixture.h"
#include "comm/ymodem.h"

namespace comm {
namespace {

using testing::BlockReceiver;
using testing::Event;

const std::string kAck(1, xmodem::kAck);
const std::string kNak(1, xmodem::kNak);

// ACKs every good block and the EOT.
std::string AckAll(const Event& e, const std::vector<Event>&) {
  if (e.kind == Event::kCan) return "";
  // Only a block with a bad check gets a NAK; good blocks and the EOT are both acknowledged.
  return e.kind == Event::kBlock && !e.check_ok ? kNak : kAck;
}

// Fills up to the next multiple of the block size, so 200 bytes become 256 for 128-byte blocks. An
// exact multiple, or empty data, is returned unchanged.
std::string Padded(std::string data, size_t block) {
  while (data.size() % block != 0) data += '\x1A';
  return data;
}

std::string Pattern(size_t size) {
  std::string data;
  // i * 131 alone would repeat every 256 bytes. The i / 7 term shifts each repeat, so a lost,
  // doubled or swapped block shows up in the comparison.
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

class XmodemTest : public testing::TransferTest {
 protected:
  // Sends a file by XMODEM to a receiver that starts with "start"; returns the final status.
  CommStatus SendX(const std::string& data, bool one_k, bool streaming, char start,
                   BlockReceiver& receiver) {
    WriteFile("SEND.DAT", data);
    InitXmodem(x_, *kit_, host_.files(), *port_, one_k, streaming);
    x_->session().SetFileMask("SEND.DAT");
    x_->session().SetStatusProc([this](TransferSession& s, bool starting, bool ending) {
      // The status is recorded at every call, the protocol name only at the start and the end.
      statuses_.push_back(kit_->status());
      if (starting) names_.push_back(std::string(ProtocolName(s.GetProtocolKind())) + " started");
      if (ending) names_.push_back(std::string(ProtocolName(s.GetProtocolKind())) + " ended");
    });
    Attach(x_->session());
    // The reference makes the test's own receiver collect the events that are checked after the
    // send, so it has to outlive the sending.
    receiver_ = std::ref(receiver);
    // The start character waits on the line before the send begins. It survives the opening of the
    // file because a single waiting character is not cleared.
    line_->Deliver(std::string(1, start));
    XmodemSend(*x_);
    return kit_->status();
  }

  std::unique_ptr<XmodemSender> x_;
  std::vector<CommStatus> statuses_;
  std::vector<std::string> names_;
};

// The receiver's character decides the check and can turn streaming on, while "C" leaves the block
// length to the sender's own setting. The name reported at the end shows the mode that was settled
// in the handshake.
TEST_F(XmodemTest, TheStartCharacterChoosesTheCheckAndTheMode) {
  struct Case {
    const char* label;
    char start;
    bool one_k;
    uint8_t block_start;
    bool crc;
    const char* ended;
  } cases[] = {
      {"NAK: checksums", xmodem::kNak, false, xmodem::kSoh, false, "Xmodem ended"},
      {"C: CRC-16", 'C', false, xmodem::kSoh, true, "XmodemCRC ended"},
      {"C with 1K", 'C', true, xmodem::kStx, true, "Xmodem1K ended"},
      {"G: streaming even when not asked", 'G', false, xmodem::kStx, true, "Xmodem1KG ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    names_.clear();
    transcript_.clear();
    bool streaming = c.start == 'G';
    int acks_given = 0;
    BlockReceiver receiver(c.crc, [&](const Event& e, const std::vector<Event>& so_far) {
      // A streaming receiver stays silent on blocks and answers only the EOT.
      if (streaming && e.kind == Event::kBlock) return std::string();
      if (e.kind == Event::kBlock) ++acks_given;
      return AckAll(e, so_far);
    });
    // 3000 bytes need 24 short blocks or 3 long ones, both 3072 bytes with padding, so each case
    // has a padded last block.
    std::string data = Pattern(3000);
    ASSERT_EQ(SendX(data, c.one_k, false, c.start, receiver), 0);
    size_t block = c.block_start == xmodem::kSoh ? 128 : 1024;
    EXPECT_EQ(receiver.FileData(), Padded(data, block));
    for (const Event& e : receiver.events()) {
      if (e.kind == Event::kBlock) {
        EXPECT_EQ(e.start, c.block_start);
        EXPECT_TRUE(e.check_ok);
      }
    }
    EXPECT_EQ(receiver.events().back().kind, Event::kEot);
    EXPECT_EQ(names_.back(), c.ended);
    if (streaming) {
      EXPECT_EQ(acks_given, 0);
    }
    DoneXmodem(x_);
    // Input left over from this case would join the next start character, and with more than one
    // character waiting the sender clears them all.
    kit_->ClearInput(*port_);
  }
}

// The retry limit is 5, so the sixth refusal of the long block brings the change. The same data
// then goes from its first byte in 12 short blocks, 1536 bytes with padding.
TEST_F(XmodemTest, ALongBlockRefusedSixTimesGoesOnInShortBlocks) {
  BlockReceiver receiver(true, [](const Event& e, const std::vector<Event>& so_far) {
    if (e.kind == Event::kBlock && e.start == xmodem::kStx) return kNak;
    return AckAll(e, so_far);
  });
  std::string data = Pattern(1500);
  ASSERT_EQ(SendX(data, true, false, 'C', receiver), 0);
  int long_blocks = 0;
  for (const Event& e : receiver.events()) long_blocks += e.start == xmodem::kStx;
  EXPECT_EQ(long_blocks, 6);
  EXPECT_EQ(receiver.FileData(xmodem::kSoh), Padded(data, 128));
}

// A short block has nothing smaller to fall back to, so the sixth refusal ends the send. The
// status must still be kTooManyRetries after Cancel() has written its three CANs.
TEST_F(XmodemTest, ABlockRefusedTooOftenCancelsTheSend) {
  BlockReceiver receiver(true, [](const Event& e, const std::vector<Event>&) {
    return e.kind == Event::kBlock ? kNak : "";
  });
  EXPECT_EQ(SendX(Pattern(300), false, false, 'C', receiver), status::kTooManyRetries);
  EXPECT_NE(transcript_.find("\x18\x18\x18"), std::string::npos);
}

// The two NAKs are within the free allowance, so neither is counted as a retry and the error total
// stays at 0.
TEST_F(XmodemTest, EotAnsweredNakNakAckEndsWithoutErrors) {
  int eots = 0;
  BlockReceiver receiver(true, [&](const Event& e, const std::vector<Event>& so_far) {
    if (e.kind == Event::kEot) return ++eots < 3 ? kNak : kAck;
    return AckAll(e, so_far);
  });
  ASSERT_EQ(SendX(Pattern(100), false, false, 'C', receiver), 0);
  EXPECT_EQ(eots, 3);
  EXPECT_EQ(x_->session().total_errors(), 0);
}

TEST_F(XmodemTest, TwoHundredBytesGoAsTwoPaddedBlocks) {
  BlockReceiver receiver(false, AckAll);
  std::string data = Pattern(200);
  ASSERT_EQ(SendX(data, false, false, xmodem::kNak, receiver), 0);
  EXPECT_EQ(receiver.FileData(), Padded(data, 128));
  EXPECT_EQ(receiver.FileData().size(), 256u);
  // The padding counts as written, 256 for a file of 200 bytes, yet the bytes remaining must come
  // out as 0 and not below.
  EXPECT_EQ(x_->session().bytes_written(), 256);
  EXPECT_EQ(x_->session().BytesRemaining(), 0);
}

// The first read yields no data, so the sender goes from the handshake to the EOT without a block,
// not even one of padding.
TEST_F(XmodemTest, AnEmptyFileIsJustTheEot) {
  BlockReceiver receiver(true, AckAll);
  ASSERT_EQ(SendX("", false, false, 'C', receiver), 0);
  ASSERT_EQ(receiver.events().size(), 1u);
  EXPECT_EQ(receiver.events()[0].kind, Event::kEot);
}

// The first CAN is only remembered. A second one right after it cancels, while an ACK clears the
// count and accepts the block, so the rest of the file follows.
TEST_F(XmodemTest, ReceiverCancels) {
  struct Case {
    const char* label;
    std::string first_answer;
    CommStatus status;
  } cases[] = {
      {"two CAN cancel", "\x18\x18", status::kCancelled},
      {"one CAN then ACK goes on", std::string("\x18") + kAck, status::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BlockReceiver receiver(true, [&](const Event& e, const std::vector<Event>& so_far) {
      if (e.kind == Event::kBlock && e.number == 1) return c.first_answer;
      return AckAll(e, so_far);
    });
    EXPECT_EQ(SendX(Pattern(300), false, false, 'C', receiver), c.status);
    DoneXmodem(x_);
    kit_->ClearInput(*port_);
  }
}

// CAN during the handshake ends the send at the first one and has its own code, unlike the two
// CANs needed once blocks are flowing.
TEST_F(XmodemTest, CanInsteadOfAStartCharacter) {
  BlockReceiver receiver(true, AckAll);
  EXPECT_EQ(SendX(Pattern(10), false, false, xmodem::kCan, receiver), status::kStartCancelled);
}

TEST_F(XmodemTest, ASilentReceiverTimesOutAfterTheHandshakeAttempts) {
  BlockReceiver receiver(true, [](const Event&, const std::vector<Event>&) { return ""; });
  int64_t before = host_.clock().MonotonicMs();
  WriteFile("SEND.DAT", "x");
  InitXmodem(x_, *kit_, host_.files(), *port_, false, false);
  x_->session().SetFileMask("SEND.DAT");
  XmodemSend(*x_);
  EXPECT_EQ(kit_->status(), status::kTimeout);
  int64_t waited = host_.clock().MonotonicMs() - before;
  // Ten handshake waits of 182 ticks.
  EXPECT_GE(waited, 10 * 9900);
  EXPECT_LE(waited, 10 * 10100);
}

TEST_F(XmodemTest, TheLocalAbortCancelsWithThreeCan) {
  int asked = 0;
  // The abort comes at the 31st question. The 20000 bytes need 157 blocks of several steps each,
  // so the file is far from finished by then.
  kit_->SetAbortCheck(*port_, [&] { return ++asked > 30; });
  BlockReceiver receiver(true, AckAll);
  EXPECT_EQ(SendX(Pattern(20000), false, false, 'C', receiver), status::kCancelled);
  EXPECT_NE(transcript_.find("\x18\x18\x18"), std::string::npos);
}

// No file matches the mask, so XmodemSend() returns before running a step. The port's plain status
// must be switched off on this early way out too.
TEST_F(XmodemTest, AMissingFileEndsWithNoFileSent) {
  InitXmodem(x_, *kit_, host_.files(), *port_, false, false);
  x_->session().SetFileMask("NONE.DAT");
  XmodemSend(*x_);
  EXPECT_EQ(kit_->status(), status::kNoFileSent);
  EXPECT_FALSE(port_->plain_status());
}

// ---- YMODEM ----

class YmodemTest : public testing::TransferTest {
 protected:
  explicit YmodemTest(char layer = 'U') : TransferTest(layer) {}
  CommStatus SendY(const std::string& mask, bool streaming, BlockReceiver& receiver) {
    InitYmodem(y_, *kit_, host_.files(), *port_, false, streaming);
    y_->session().SetFileMask(mask);
    y_->session().SetStatusProc([this](TransferSession& s, bool starting, bool ending) {
      statuses_.push_back(kit_->status());
      if (starting) names_.push_back(std::string(ProtocolName(s.GetProtocolKind())) + " started");
      if (ending) names_.push_back(std::string(ProtocolName(s.GetProtocolKind())) + " ended");
    });
    Attach(y_->session());
    receiver_ = std::ref(receiver);
    line_->Deliver(streaming ? "G" : "C");
    YmodemSend(*y_);
    // The status is read before the clock moves and the line is pumped, so it is the one the send
    // itself left.
    CommStatus result = kit_->status();
    host_.clock().Advance(1000);  // the batch's end block leaves without an answer
    Pump();
    return result;
  }

  // The kinds of the events as letters: 0 block 0, D data, E EOT, Z the batch's end.
  static std::string Sequence(const BlockReceiver& receiver) {
    std::string seq;
    // A run of data blocks gives a single D, so the sequence does not depend on the file's length.
    // It suits short files only: block numbers are one byte, and the 256th data block would be
    // number 0 and pass for a header.
    for (const Event& e : receiver.events()) {
      if (e.kind == Event::kEot) {
        seq += 'E';
      } else if (e.kind == Event::kBlock && e.number == 0) {
        // A block 0 that begins with a NUL carries no file name and closes the batch.
        seq += e.data[0] == '\0' ? 'Z' : '0';
      } else if (e.kind == Event::kBlock && (seq.empty() || seq.back() != 'D')) {
        seq += 'D';
      }
    }
    return seq;
  }

  std::unique_ptr<YmodemSender> y_;
  std::vector<CommStatus> statuses_;
  std::vector<std::string> names_;
};

// rb's way: block 0 ACKed and a new "C"; the first EOT NAKed, the second ACKed and a "C".
std::string LikeRb(const Event& e, const std::vector<Event>& so_far) {
  // Only a block 0 with a name is followed by "C", which asks for the file's data; the closing one
  // gets just the ACK.
  if (e.kind == Event::kBlock && e.number == 0) return kAck + (e.data[0] ? "C" : "");
  if (e.kind == Event::kEot) {
    // so_far already ends with the current event, so the one before it is at size - 2. A block
    // lies between the EOTs of different files, which makes each file's first EOT get a NAK.
    bool second = so_far.size() >= 2 && so_far[so_far.size() - 2].kind == Event::kEot;
    return second ? kAck + "C" : kNak;
  }
  return AckAll(e, so_far);
}

TEST_F(YmodemTest, ABatchOfTwoFiles) {
  std::string a = Pattern(1500), b = Pattern(10);
  WriteFile("A.DAT", a);
  WriteFile("B.DAT", b);
  BlockReceiver receiver(true, LikeRb);
  ASSERT_EQ(SendY("*.DAT", false, receiver), 0);
  // Each file shows two EOTs because the first is refused, and the single Z comes after the last
  // file.
  EXPECT_EQ(Sequence(receiver), "0DEE0DEEZ");
  const Event& header = receiver.events()[0];
  EXPECT_EQ(header.start, xmodem::kSoh);
  // The explicit length 6 keeps the NUL that ends the name; built from the literal alone, the
  // string would stop before it.
  EXPECT_EQ(header.data.substr(0, 6), std::string("a.dat\0", 6));
  size_t size_at = 6;
  EXPECT_EQ(header.data.substr(size_at, 5), "1500 ");
  EXPECT_EQ(header.data.substr(size_at + 5, 12).size(), 12u);  // the octal date
  EXPECT_EQ(statuses_.front(), status::kBatchStarting);
  EXPECT_EQ(names_, (std::vector<std::string>{"Ymodem started", "Ymodem ended"}));
  // Each file's blocks, 1024 bytes long.
  std::string first;
  for (const Event& e : receiver.events()) {
    if (e.kind == Event::kBlock && e.number != 0) {
      EXPECT_EQ(e.start, xmodem::kStx);
      // The first file fills two blocks of 1024 bytes, so collecting stops at 2048 and the second
      // file's block stays out.
      if (first.size() < 2048) first += e.data;
    }
  }
  EXPECT_EQ(first.substr(0, 1500), a);
}

TEST_F(YmodemTest, StreamingNeedsNoAnswersButTheEot) {
  std::string data = Pattern(5000);
  WriteFile("G.DAT", data);
  BlockReceiver receiver(true, [](const Event& e, const std::vector<Event>&) {
    // The "G" after the header both accepts it and starts the data; no ACK comes before it.
    if (e.kind == Event::kBlock && e.number == 0 && e.data[0]) return std::string("G");
    if (e.kind == Event::kEot) return kAck + "G";
    return std::string();
  });
  ASSERT_EQ(SendY("G.DAT", true, receiver), 0);
  // One EOT is enough here since it is acknowledged at once, unlike the pair in the batch above.
  EXPECT_EQ(Sequence(receiver), "0DEZ");
  EXPECT_EQ(receiver.FileData().substr(0, 5000), data);
  EXPECT_EQ(names_.back(), "YmodemG ended");
}

// The answer to block 0 is read the same way on every device layer; the driver layers cannot
// peek at it.
class YmodemLayerTest : public YmodemTest, public ::testing::WithParamInterface<char> {
 protected:
  YmodemLayerTest() : YmodemTest(GetParam()) {}
};

TEST_P(YmodemLayerTest, PlainAndStreamingBatchesArrive) {
  // Both sends need an open port, so a device layer that gave none stops the test here.
  ASSERT_NE(port_, nullptr);
  std::string data = Pattern(3000);
  WriteFile("P.DAT", data);
  BlockReceiver plain(true, LikeRb);
  ASSERT_EQ(SendY("P.DAT", false, plain), 0);
  EXPECT_EQ(Sequence(plain), "0DEEZ");
  EXPECT_EQ(plain.FileData().substr(0, 3000), data);
  // A YMODEM-G receiver starts the file with one "G" after block 0 and no ACK.
  BlockReceiver streaming(true, [](const Event& e, const std::vector<Event>&) {
    if (e.kind == Event::kBlock && e.number == 0 && e.data[0]) return std::string("G");
    if (e.kind == Event::kEot) return kAck + "G";
    return std::string();
  });
  // SendY() builds a new sender, so nothing from the plain batch carries over into the streaming
  // one.
  ASSERT_EQ(SendY("P.DAT", true, streaming), 0);
  EXPECT_EQ(Sequence(streaming), "0DEZ");
  EXPECT_EQ(streaming.FileData().substr(0, 3000), data);
}

INSTANTIATE_TEST_SUITE_P(Layers, YmodemLayerTest, ::testing::Values('U', 'F', 'D'),
                         [](const auto& info) { return std::string(1, info.param); });

TEST_F(YmodemTest, NothingToSendEndsWithNoFileAndNoBatchEnd) {
  BlockReceiver receiver(true, LikeRb);
  EXPECT_EQ(SendY("NONE.*", false, receiver), status::kNoFileSent);
  // The receiver's "C" is waiting, but without a file not even the closing block 0 may be sent.
  EXPECT_TRUE(receiver.events().empty());
}

// ---- ASCII ----

class AsciiTest : public testing::TransferTest {};

TEST_F(AsciiTest, A130ByteFileGoesAsThreeBlocksOf60) {
  std::string data = Pattern(130);
  WriteFile("TEXT.TXT", data);
  std::unique_ptr<AsciiSender> a;
  InitAscii(a, *kit_, host_.files(), *port_);
  a->session().SetFileMask("TEXT.TXT");
  AsciiSend(*a);
  EXPECT_EQ(kit_->status(), 0);
  // The clock is moved on so that output still queued in the port reaches the line before it is
  // counted.
  host_.clock().Advance(1000);
  std::string sent = line_->Sent();
  // 130 bytes make two full blocks and one with 10 bytes of data and 50 of padding, 180 in all.
  ASSERT_EQ(sent.size(), 180u);
  EXPECT_EQ(sent.substr(0, 130), data);
  EXPECT_EQ(sent.substr(130), std::string(50, '\x1A'));
}

TEST_F(AsciiTest, TwoCanWhileTheOutputDrainsCancel) {
  WriteFile("TEXT.TXT", Pattern(3000));
  std::unique_ptr<AsciiSender> a;
  InitAscii(a, *kit_, host_.files(), *port_);
  a->session().SetFileMask("TEXT.TXT");
  // Both CANs are on the line before the send starts, and the 3000 bytes give the sender time to
  // meet them while output is still leaving.
  line_->Deliver("\x18\x18");
  AsciiSend(*a);
  EXPECT_EQ(kit_->status(), status::kCancelled);
}

}  // namespace
}  // namespace comm
