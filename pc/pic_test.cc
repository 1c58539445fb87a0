/*
 * Drives the controller pair through its ports and request lines and checks the vectors it offers.
 * The fixture starts with every input masked, so a test opens the lines it needs, raises an edge,
 * then looks at the pending vector, acknowledges it and ends the service. The cases cover masking,
 * priority and nesting, withdrawn requests, the cascade and re-initialisation.
 */
#include "pc/pic.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pc {
namespace {

constexpr uint16_t kMasterData = 0x21;
constexpr uint16_t kSlaveData = 0xA1;
constexpr uint8_t kEoi = 0x20;

class PicTest : public ::testing::Test {
 protected:
  PicTest() {
    pics_.Out(kMasterData, 0xFF);
    pics_.Out(kSlaveData, 0xFF);
  }
  // Clears one mask bit and keeps the others; IRQ 10 is bit 2 of the slave. The cascade at the
  // master has to be opened separately.
  void Unmask(int irq) {
    if (irq < 8) {
      pics_.Out(kMasterData, pics_.In(kMasterData) & ~(1 << irq));
    } else {
      pics_.Out(kSlaveData, pics_.In(kSlaveData) & ~(1 << (irq - 8)));
    }
  }
  // A rising edge on irq.
  void Raise(int irq) {
    // Lowering first gives an edge even when the line was left high; it also drops a request still
    // waiting.
    pics_.SetIrq(irq, false);
    pics_.SetIrq(irq, true);
  }

  InterruptControllers pics_;
};

TEST_F(PicTest, BiosMasksTheSerialIrqs) {
  InterruptControllers fresh;
  EXPECT_EQ(fresh.In(kMasterData) & 0x18, 0x18);
  EXPECT_EQ(fresh.In(kMasterData) & 0x04, 0) << "the cascade is open";
}

TEST_F(PicTest, MaskedRequestWaitsForItsUnmasking) {
  Raise(4);
  EXPECT_EQ(pics_.PendingVector(), -1);
  Unmask(4);
  EXPECT_EQ(pics_.PendingVector(), 0x0C);
  EXPECT_EQ(pics_.Acknowledge(), 0x0C);
  EXPECT_EQ(pics_.Acknowledge(), -1);
  pics_.Out(0x20, kEoi);
  EXPECT_EQ(pics_.PendingVector(), -1) << "one edge, one interrupt";
}

TEST_F(PicTest, LowerNumberFirstAndInServiceBlocksLowerPriorities) {
  Unmask(3);
  Unmask(4);
  Raise(4);
  Raise(3);
  EXPECT_EQ(pics_.Acknowledge(), 0x0B);
  EXPECT_EQ(pics_.PendingVector(), -1) << "IRQ 4 waits while IRQ 3 is in service";
  pics_.Out(0x20, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(pics_.In(0x20), 0x08);
  pics_.Out(0x20, kEoi);
  EXPECT_EQ(pics_.In(0x20), 0x00);
  EXPECT_EQ(pics_.Acknowledge(), 0x0C);
  // IRQ 4 is in service and 3 ranks above it, so the next acknowledge makes ISR 0x18.
  Raise(3);
  EXPECT_EQ(pics_.Acknowledge(), 0x0B) << "a higher priority nests";
  // Bits 7..5 are 3 and the low bits 4, so only bit 4 is cleared; a plain EOI would have ended IRQ
  // 3 instead.
  pics_.Out(0x20, 0x64);  // specific EOI for IRQ 4
  pics_.Out(0x20, 0x0B);
  EXPECT_EQ(pics_.In(0x20), 0x08);
  pics_.Out(0x20, kEoi);
  EXPECT_EQ(pics_.In(0x20), 0x00);
}

TEST_F(PicTest, RequestTakenBackBeforeServiceIsDropped) {
  Unmask(4);
  pics_.SetIrq(4, true);
  pics_.SetIrq(4, false);
  EXPECT_EQ(pics_.PendingVector(), -1);
  pics_.SetIrq(4, true);
  EXPECT_EQ(pics_.Acknowledge(), 0x0C);
  pics_.Out(0x20, kEoi);
  EXPECT_EQ(pics_.PendingVector(), -1) << "a level held high is not a new edge";
}

TEST_F(PicTest, SlaveIrqNeedsBothControllers) {
  Unmask(10);
  Raise(10);
  EXPECT_EQ(pics_.PendingVector(), -1) << "the cascade input is masked at the master";
  Unmask(2);
  EXPECT_EQ(pics_.PendingVector(), 0x72);
  pics_.Out(kSlaveData, pics_.In(kSlaveData) | 0x04);
  EXPECT_EQ(pics_.PendingVector(), -1) << "masked at the slave";
  // The request stayed latched in the slave while masked, so no new edge is needed.
  Unmask(10);
  EXPECT_EQ(pics_.Acknowledge(), 0x72);
}

struct EoiCase {
  bool slave_eoi;
  bool master_eoi;
  bool next_delivered;
};

// Becomes part of the test name, so each case needs a distinct result.
std::string EoiName(const EoiCase& c) {
  return std::string(c.slave_eoi ? "SlaveEoi" : "NoSlaveEoi") +
         (c.master_eoi ? "_MasterEoi" : "_NoMasterEoi");
}

void PrintTo(const EoiCase& c, std::ostream* os) {
  *os << EoiName(c) << (c.next_delivered ? ": the next is delivered" : ": the next waits");
}

class SlaveEoiTest : public PicTest, public ::testing::WithParamInterface<EoiCase> {};

TEST_P(SlaveEoiTest, SecondInterruptNeedsBothEnds) {
  Unmask(2);
  Unmask(10);
  Raise(10);
  ASSERT_EQ(pics_.Acknowledge(), 0x72);
  if (GetParam().slave_eoi) pics_.Out(0xA0, kEoi);
  if (GetParam().master_eoi) pics_.Out(0x20, kEoi);
  // The new edge is latched in the slave either way. Without the slave's EOI, its in-service bit 2
  // blocks the request; without the master's, the in-service cascade input does.
  Raise(10);
  EXPECT_EQ(pics_.PendingVector(), GetParam().next_delivered ? 0x72 : -1);
}

INSTANTIATE_TEST_SUITE_P(Ends, SlaveEoiTest,
                         ::testing::Values(EoiCase{false, false, false},
                                           EoiCase{true, false, false}, EoiCase{false, true, false},
                                           EoiCase{true, true, true}),
                         [](const auto& info) { return EoiName(info.param); });

TEST_F(PicTest, InitialisationSetsTheVectorBase) {
  pics_.Out(0x20, 0x11);  // ICW1, ICW4 follows
  pics_.Out(0x21, 0x50);  // ICW2
  pics_.Out(0x21, 0x04);  // ICW3
  pics_.Out(0x21, 0x01);  // ICW4
  EXPECT_EQ(pics_.In(0x21), 0x00) << "initialisation clears the mask";
  // Opens input 4 alone; with base 0x50 its vector is 0x54.
  pics_.Out(0x21, 0xEF);
  Raise(4);
  EXPECT_EQ(pics_.In(0x20), 0x10) << "IRR reads by default";
  EXPECT_EQ(pics_.Acknowledge(), 0x54);
}

}  // namespace
}  // namespace pc
