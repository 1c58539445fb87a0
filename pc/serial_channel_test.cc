#include "pc/serial_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A host line behind the machine: it keeps what it takes until its safe point writes it out.
class CollectingLine : public BatchingLine {
 public:
  size_t Write(const uint8_t* buf, size_t len) override {
    writes_.push_back(len);
    holding_batch_ = true;
    return ScriptedLine::Write(buf, len);
  }
  std::vector<size_t> writes_;  // the length of every run handed over
};

TEST(SerialChannelBatchTest, ALineThatBatchesGetsWholeRunsAtThePump) {
  CollectingLine line;
  SerialChannel channel(16, 16, [&line] { return &line; });
  for (char c : std::string("abc")) ASSERT_TRUE(channel.Send(c));
  EXPECT_EQ(line.writes_, std::vector<size_t>{1}) << "the first byte went at once and stayed";
  line.holding_batch_ = false;  // the line's safe point wrote its batch
  for (char c : std::string("de")) ASSERT_TRUE(channel.Send(c));
  EXPECT_EQ(line.writes_, std::vector<size_t>{1}) << "the line batches: no lone byte ahead";
  channel.Pump();
  EXPECT_EQ(line.writes_, (std::vector<size_t>{1, 4})) << "one run at the pump";
  EXPECT_EQ(line.SentText(), "abcde");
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
