/*
 * Runs whole sends through the wrappers and compares the log, the screen and the result. The far
 * end is a scripted receiver whose answer function is given each event it recognises; a test
 * without one has a silent line. ReceiveWith must come before the send, since it installs the
 * receiver and delivers the start character.
 */
#include "comm/transfer_front_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/transfer_test_fixture.h"
#include "platform/run_time_error.h"

namespace comm {
namespace {

using testing::BlockReceiver;
using testing::Event;

const std::string kAck(1, xmodem::kAck);

// ACKs blocks and EOTs; a block 0 with a name also gets the next start character.
std::string Acknowledge(const Event& e, const std::vector<Event>&) {
  // A block 0 with an empty name ends a YMODEM batch and gets just the ACK. Testing for empty data
  // first keeps data[0] in range.
  if (e.kind == Event::kBlock && e.number == 0 && !e.data.empty() && e.data[0] != '\0') {
    return kAck + "C";
  }
  return e.kind == Event::kCan ? "" : kAck;
}

class TransferFrontEndTest : public testing::FrontEndTest {
 protected:
  // With 128-byte blocks this makes three, the last holding 44 bytes of the file.
  TransferFrontEndTest() { WriteFile("RECEIPT.1", std::string(300, 'r')); }

  void ReceiveWith(BlockReceiver& receiver, const std::string& start) {
    // Passes a reference, not a copy, so the receiver has to live until the send is over.
    receiver_ = std::ref(receiver);
    line_->Deliver(start);
  }
};

TEST_F(TransferFrontEndTest, AnXmodemSendLogsItsStartAndTheCrcItEndedWith) {
  BlockReceiver receiver(true, Acknowledge);
  // "C" asks for CRC blocks, which is why the protocol's name differs between the start and end
  // lines.
  ReceiveWith(receiver, "C");
  TransferFrontEnd front = Front();
  EXPECT_TRUE(XModemSendFile(front, "RECEIPT.1", false, false));
  EXPECT_EQ(log_, (std::vector<std::string>{"XModemSendFile: RECEIPT.1", "Xmodem started...",
                                            "XmodemCRC ended...", "Transfer completed."}));
  EXPECT_EQ(screen_.front(), "Xmodem started...");
  // The first display comes before the file is opened, so its size is still 0.
  EXPECT_EQ(screen_[1], " Bytes transferred: 0   Bytes remaining: 0");
  EXPECT_EQ(screen_.back(), "Transfer completed.");
}

TEST_F(TransferFrontEndTest, AReceiverThatNeverAnswersFailsWithTimeout) {
  // No start character is delivered, so the sender's waits run out; 2923 is kTimeout without the
  // port offset.
  TransferFrontEnd front = Front();
  EXPECT_FALSE(XModemSendFile(front, "RECEIPT.1", false, false));
  EXPECT_EQ(log_.back(), "Transfer failed: 2923");
  EXPECT_EQ(screen_.back(), "Transfer failed: 2923");
}

TEST_F(TransferFrontEndTest, EscAtTheConsoleCancels) {
  // The "x" is read and ignored by one abort check, and the ESC stops the send at the next.
  host_.keyboard().Type("x\x1b");
  TransferFrontEnd front = Front();
  EXPECT_FALSE(YModemSendFile(front, "RECEIPT.1", false, false));
  EXPECT_EQ(log_.back(), "Transfer failed: 9902");
  EXPECT_FALSE(host_.keyboard().KeyPressed());  // both keys were read
}

TEST_F(TransferFrontEndTest, AHangUpEndsTheSendAtOnce) {
  // With no input waiting either, the abort check is true the first time it is asked.
  carrier_ = false;
  int64_t before = host_.clock().MonotonicMs();
  TransferFrontEnd front = Front();
  EXPECT_FALSE(XModemSendFile(front, "RECEIPT.1", true, false));
  EXPECT_EQ(log_.back(), "Transfer failed: 9902");
  EXPECT_LT(host_.clock().MonotonicMs() - before, 2000);
}

TEST_F(TransferFrontEndTest, AYmodemGSendLogsItsName) {
  // YMODEM-G streams its data blocks without ACKs: only the named block 0 and the EOT are
  // answered, the latter also asking for the closing block 0.
  BlockReceiver receiver(true, [](const Event& e, const std::vector<Event>&) {
    if (e.kind == Event::kBlock && e.number == 0 && e.data[0] != '\0') return std::string("G");
    return e.kind == Event::kEot ? kAck + "G" : std::string();
  });
  ReceiveWith(receiver, "G");
  TransferFrontEnd front = Front();
  EXPECT_TRUE(YModemSendFile(front, "RECEIPT.1", false, true));
  EXPECT_EQ(log_, (std::vector<std::string>{"YModemSendFile: RECEIPT.1", "YmodemG started...",
                                            "YmodemG ended...", "Transfer completed."}));
}

TEST_F(TransferFrontEndTest, AnAsciiSendIsLoggedAndCompleted) {
  // An ASCII send has no handshake, so no receiver is installed.
  TransferFrontEnd front = Front();
  EXPECT_TRUE(ASCIISendFile(front, "RECEIPT.1"));
  EXPECT_EQ(log_, (std::vector<std::string>{"ASCIISendFile: RECEIPT.1", "Ascii started...",
                                            "Ascii ended...", "Transfer completed."}));
}

}  // namespace
}  // namespace comm
