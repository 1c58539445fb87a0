/*
 * Checks, on a fake host's files, how a delivery log settles each offered archive: an
 * acknowledgement deletes it, while a skip or an early end keeps it for the next run. Messages
 * pass through a callback into one string, which the tests search.
 */
#include "pyxsysop/delivery_log.h"

#include <gtest/gtest.h>

#include "platform/fake_host.h"

namespace pyxsysop {
namespace {

class DeliveryLogTest : public ::testing::Test {
 protected:
  DeliveryLogTest()
      : log_(host_.files(), [this](std::string_view line) { lines_ += std::string(line) + "\n"; }) {
  }

  bool Logged(const std::string& text) const { return lines_.find(text) != std::string::npos; }

  platform::FakeHost host_;
  std::string lines_;
  // Declared last, so that the host's files and the string its callback appends to are constructed
  // before it and destroyed after it.
  DeliveryLog log_;
};

TEST_F(DeliveryLogTest, EachArchiveIsRemovedWhenItsOwnFileIsAcknowledged) {
  host_.WriteFile("A.ZIP", "123456789");  // CRC-32 check value CBF43926
  host_.WriteFile("B.ZIP", "b");
  host_.WriteFile("C.ZIP", "c");
  log_.Packed("A.DBF", "A.ZIP");
  log_.Offering({"A.ZIP", "B.ZIP", "C.ZIP"});
  log_.Delivered("A.ZIP");
  EXPECT_FALSE(host_.FileExists("A.ZIP"));
  EXPECT_TRUE(host_.FileExists("B.ZIP"));
  EXPECT_TRUE(Logged("Sent A.ZIP: 9 bytes, CRC-32 CBF43926."));
  log_.Skipped("B.ZIP");
  log_.Delivered("B.ZIP");  // a skip is final for this run: the archive stays
  log_.KeepTheRest("carrier lost");
  EXPECT_TRUE(host_.FileExists("B.ZIP"));
  EXPECT_TRUE(host_.FileExists("C.ZIP"));
  EXPECT_TRUE(Logged("Skipped by the receiver: B.ZIP, kept for the next run."));
  EXPECT_TRUE(Logged("Not delivered: C.ZIP (carrier lost), kept for the next run."));
  // KeepTheRest must pass over B.ZIP, which already has its outcome, so that one archive is not
  // reported twice.
  EXPECT_FALSE(Logged("Not delivered: B.ZIP"));
  EXPECT_FALSE(log_.AllDelivered());
  EXPECT_EQ(log_.Summary(), "1 packed, 1 sent, 1 skipped, 1 kept for the next run");
}

TEST_F(DeliveryLogTest, AllDeliveredOnlyWhenEveryArchiveOfferedWasAcknowledged) {
  host_.WriteFile("A.ZIP", "a");
  log_.Offering({"A.ZIP"});
  EXPECT_FALSE(log_.AllDelivered());
  // The name is matched without regard to case: a.zip settles the offered A.ZIP.
  log_.Delivered("a.zip");
  log_.Delivered("A.ZIP");  // a repeated acknowledgement is counted once
  EXPECT_TRUE(log_.AllDelivered());
  EXPECT_EQ(log_.delivered(), 1u);
}

}  // namespace
}  // namespace pyxsysop
