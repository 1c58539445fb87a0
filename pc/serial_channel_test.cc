#include "pc/serial_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_scripted_line.h"

namespace pc {
namespace {

// A line that may hold a batch of its own, as a host line does between safe points.
class BatchingLine : public platform::ScriptedLine {
 public:
  bool OutputPending() const override { return holding_batch_; }
  bool holding_batch_ = false;
};

class SerialChannelTest : public ::testing::Test {
 protected:
  static constexpr size_t kSize = 16;

  void SendText(const std::string& text) {
    for (char c : text) ASSERT_TRUE(channel_.Send(static_cast<uint8_t>(c)));
  }

  BatchingLine line_;
  SerialChannel channel_{kSize, kSize, [this] { return &line_; }};
};

TEST_F(SerialChannelTest, OutputWaitsBehindTheLinesBatchAndLeavesInOrder) {
  SendText("a");
  EXPECT_EQ(line_.SentText(), "a") << "a line without a batch takes the byte at once";

  line_.holding_batch_ = true;
  SendText("bc");
  EXPECT_EQ(line_.SentText(), "a") << "behind the line's batch";
  EXPECT_FALSE(channel_.AllSent());
  EXPECT_EQ(channel_.tx_count(), 2u);

  line_.holding_batch_ = false;
  channel_.Pump();
  EXPECT_EQ(line_.SentText(), "abc");
  EXPECT_TRUE(channel_.AllSent());
}

TEST_F(SerialChannelTest, AFullBufferHandsTheLineItsRunBeforeTakingMore) {
  line_.holding_batch_ = true;
  std::string run(kSize, 'r');
  SendText(run);
  EXPECT_EQ(channel_.tx_free(), 0u);
  SendText("s");
  EXPECT_EQ(line_.SentText(), run) << "the run went to the line, in order, to make room";
  EXPECT_EQ(channel_.tx_count(), 1u);

  line_.write_room_ = 0;  // the line refuses now: the buffer fills and Send says so
  SendText(std::string(kSize - 1, 't'));
  EXPECT_FALSE(channel_.Send('u'));
  line_.write_room_ = SIZE_MAX;
  line_.holding_batch_ = false;
  channel_.Pump();
  EXPECT_EQ(line_.SentText(), run + "s" + std::string(kSize - 1, 't'));
}

TEST(SerialChannelEndTest, WhatWaitsGoesToTheLineAtTheEnd) {
  BatchingLine line;
  line.holding_batch_ = true;
  {
    SerialChannel channel(16, 16, [&line] { return &line; });
    ASSERT_TRUE(channel.Send('z'));
    EXPECT_EQ(line.SentText(), "");
  }
  EXPECT_EQ(line.SentText(), "z") << "the line writes its batch before it is let go";
}

}  // namespace
}  // namespace pc
