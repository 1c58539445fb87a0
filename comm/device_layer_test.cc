#include "comm/device_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "comm/comm_kit.h"
#include "pc/pc_machine.h"
#include "platform/clock.h"
#include "platform/fake_line.h"

namespace comm {
namespace {

enum class Layer { kUart, kFossil, kDigi };

const char* LayerName(Layer layer) {
  static constexpr const char* kNames[] = {"Uart", "Fossil", "Digi"};
  return kNames[static_cast<int>(layer)];
}

void PrintTo(Layer layer, std::ostream* os) { *os << LayerName(layer); }

// Each device layer on the emulated PC, COM1 behind a test line.
class LayerOnPcTest : public ::testing::TestWithParam<Layer> {
 protected:
  LayerOnPcTest() {
    pc_ = std::make_unique<pc::PcMachine>(clock_, pc::MachineDescription::Default(), [this](int) {
      auto line = std::make_unique<platform::FakeLine>(clock_);
      line_ = line.get();
      return std::unique_ptr<platform::Line>(std::move(line));
    });
    kit_ = std::make_unique<CommKit>(*pc_, clock_);
    switch (GetParam()) {
      case Layer::kUart:
        kit_->InstallUartLayer();
        break;
      case Layer::kFossil:
        kit_->InstallFossilLayer();
        break;
      case Layer::kDigi:
        kit_->InstallDigiLayer();
        break;
    }
  }

  ComPort* Open(int32_t baud) {
    ComPort* port = nullptr;
    kit_->OpenPort(port, 0, baud, Parity::kNone, 8, 1, 4096, 4096, option::kDefault);
    return port;
  }

  static std::string Text(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
    return text;
  }

  platform::VirtualClock clock_;
  platform::FakeLine* line_ = nullptr;
  std::unique_ptr<pc::PcMachine> pc_;
  std::unique_ptr<CommKit> kit_;
};

// A farewell written just before the port closes reaches the caller whole: the drain waits for
// the driver's buffer and the chip's FIFO, not only for the port's ring.
TEST_P(LayerOnPcTest, WhatIsWrittenBeforeTheCloseReachesTheLine) {
  ComPort* port = Open(2400);
  ASSERT_NE(port, nullptr);
  if (GetParam() == Layer::kUart) kit_->uart().SetFifo(0x3F8, true, 8);
  std::string farewell = Text(2000);  // over eight seconds at 2400 bps
  kit_->WriteString(*port, farewell);
  ASSERT_EQ(kit_->status(), 0);
  kit_->WaitOutputDrained(*port, 1092);
  EXPECT_EQ(kit_->status(), 0);
  if (GetParam() == Layer::kUart) kit_->uart().SetFifo(0x3F8, false, 0);
  kit_->ClosePort(port);
  EXPECT_EQ(line_->Sent(), farewell);
}

// A line that stops taking bytes holds the drain until its limit, and says so.
TEST_P(LayerOnPcTest, DrainingGivesUpAtItsLimitWhileTheLinePushesBack) {
  ComPort* port = Open(19200);
  ASSERT_NE(port, nullptr);
  line_->SetPushBack(true);
  kit_->WriteString(*port, "held");
  int64_t start = clock_.MonotonicMs();
  kit_->WaitOutputDrained(*port, 18);
  EXPECT_EQ(status::Base(kit_->status()), status::kTimeout);
  EXPECT_NEAR(clock_.MonotonicMs() - start, 1000, 120);
  line_->SetPushBack(false);
  kit_->WaitOutputDrained(*port, 18);
  EXPECT_EQ(kit_->status(), 0);
  EXPECT_EQ(line_->Sent(), "held");
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerOnPcTest,
                         ::testing::Values(Layer::kUart, Layer::kFossil, Layer::kDigi),
                         [](const auto& info) { return std::string(LayerName(info.param)); });

}  // namespace
}  // namespace comm
