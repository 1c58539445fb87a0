/*
 * Runs whole sends through ZModemSendFile against a scripted ZMODEM receiver and checks the
 * result, the log, the screen and the bytes received. The fixture hands what the door sends to
 * rz_, whose answers drive the sender's states. A test bends the receiver through file_answer or
 * hook before it starts the send.
 */
#include "comm/zmodem_send_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/fake_zmodem_receiver.h"
#include "comm/transfer_test_fixture.h"
#include "platform/run_time_error.h"

namespace comm {
namespace {

class ZModemSendFileTest : public testing::FrontEndTest {
 protected:
  ZModemSendFileTest() {
    WriteFile("RECEIPT.1", std::string(3000, 'r'));
    // The lambda reaches rz_ through this, so a test can assign a fresh receiver to rz_ without
    // setting receiver_ again.
    receiver_ = [this](std::string_view sent) { return rz_.Answer(sent); };
  }

  testing::ZmodemReceiver rz_;
};

TEST_F(ZModemSendFileTest, ASuccessfulSendLogsItsStartEndAndCompletion) {
  TransferFrontEnd front = Front();
  EXPECT_TRUE(ZModemSendFile(front, "RECEIPT.1"));
  EXPECT_EQ(log_, (std::vector<std::string>{"ZModemSendFile: RECEIPT.1", "Zmodem started...",
                                            "Zmodem ended...", "Transfer completed."}));
  EXPECT_EQ(screen_.front(), "Zmodem started...");
  EXPECT_EQ(screen_[screen_.size() - 3], " Bytes transferred: 3000   Bytes remaining: 0");
  ASSERT_EQ(rz_.files.size(), 1u);
  EXPECT_EQ(rz_.files[0], std::string(3000, 'r'));
}

TEST_F(ZModemSendFileTest, AFileTheReceiverSkipsIsNotSent) {
  // A ZSKIP leaves the sender's own status at 0; ZModemSendFile turns it into kFileSkipped
  // afterwards.
  rz_.file_answer = testing::HexHeader(zmodem::kZskip, {});
  TransferFrontEnd front = Front();
  EXPECT_FALSE(ZModemSendFile(front, "RECEIPT.1"));
  EXPECT_EQ(kit_->status(), status::kFileSkipped);
  EXPECT_EQ(log_.back(), "Transfer failed: 9930");
  EXPECT_TRUE(rz_.files.empty());
}

TEST_F(ZModemSendFileTest, EscMidFileCancelsWith9902) {
  WriteFile("RECEIPT.1", std::string(200000, 'r'));
  rz_.hook = [this](const testing::ZmodemEvent& e, std::string&) {
    // 10240 is ten full blocks of 1024, so ESC arrives with most of the 200000 bytes still unsent.
    if (e.kind == testing::ZmodemEvent::kSubpacket && rz_.current.size() == 10240) {
      host_.keyboard().Type("\x1b");
    }
    return false;
  };
  TransferFrontEnd front = Front();
  EXPECT_FALSE(ZModemSendFile(front, "RECEIPT.1"));
  EXPECT_EQ(log_.back(), "Transfer failed: 9902");
  EXPECT_EQ(screen_.back(), "Transfer failed: 9902");
  host_.clock().Advance(1000);
  Pump();
  // Eight cancels and ten backspaces are the sequence that ZmodemSender::Cancel writes.
  EXPECT_TRUE(transcript_.ends_with(std::string(8, '\x18') + std::string(10, '\b')));
}

TEST_F(ZModemSendFileTest, ACallerWhoHangsUpEndsTheSendAtOnce) {
  WriteFile("RECEIPT.1", std::string(200000, 'r'));
  rz_.hook = [this](const testing::ZmodemEvent& e, std::string&) {
    if (e.kind == testing::ZmodemEvent::kSubpacket && rz_.current.size() > 5000) carrier_ = false;
    return !carrier_;
  };
  TransferFrontEnd front = Front();
  int64_t start = host_.clock().MonotonicMs();
  EXPECT_FALSE(ZModemSendFile(front, "RECEIPT.1"));
  EXPECT_EQ(log_.back(), "Transfer failed: 9902");
  // Five seconds is far below the 60-second handshake wait, so the send cannot have sat one out.
  EXPECT_LT(host_.clock().MonotonicMs() - start, 5000);
}

TEST_F(ZModemSendFileTest, AnOutputRingOf2048CannotCarryASendAnd4096Can) {
  // InitZmodem asks for 2048 + 30 = 2078 bytes: 4096 passes, 2048 falls 30 short.
  for (uint16_t size : {4096, 2048}) {
    kit_->ClosePort(port_);
    kit_->OpenPort(port_, 0, kBaud, Parity::kNone, 8, 1, kRingSize, size);
    rz_ = testing::ZmodemReceiver();
    log_.clear();
    TransferFrontEnd front = Front();
    if (size == 4096) {
      EXPECT_TRUE(ZModemSendFile(front, "RECEIPT.1"));
      continue;
    }
    try {
      ZModemSendFile(front, "RECEIPT.1");
      ADD_FAILURE() << "no run-time error";
    } catch (const platform::RunTimeError& e) {
      EXPECT_EQ(e.code(), 250);
    }
  }
}

}  // namespace
}  // namespace comm
