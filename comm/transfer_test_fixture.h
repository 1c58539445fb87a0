#ifndef COMM_TRANSFER_TEST_FIXTURE_H_
#define COMM_TRANSFER_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comm/comm_kit.h"
#include "comm/transfer_session.h"
#include "platform/pc_machine.h"
#include "platform/test_host.h"
#include "platform/test_line.h"

namespace comm::testing {

// The far end of a send: gets the bytes the sender wrote since its last turn and returns the
// bytes it answers with (delivered at the line's pace).
using Receiver = std::function<std::string(std::string_view sent)>;

// A sender's world for unit tests: files in a test directory, the emulated PC on the virtual
// clock with a paced test line behind COM1, the kit and an open UART port. A receiver the test
// scripts takes its turn before every step of a send loop (through the step procedure).
class TransferTest : public ::testing::Test {
 protected:
  static constexpr int32_t kBaud = 115200;
  static constexpr uint16_t kRingSize = 4096;

  TransferTest() {
    pc_ = std::make_unique<platform::PcMachine>(
        host_.clock(), platform::MachineDescription::Default(), [this](int) {
          auto line = std::make_unique<platform::TestLine>(host_.clock());
          line_ = line.get();
          return std::unique_ptr<platform::Line>(std::move(line));
        });
    kit_ = std::make_unique<CommKit>(*pc_, host_.clock());
    kit_->OpenPort(port_, 0, kBaud, Parity::kNone, 8, 1, kRingSize, kRingSize);
  }

  ~TransferTest() override {
    if (port_) kit_->ClosePort(port_);
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    host_.WriteFile(name, bytes);
  }

  // The receiver's turn: what was sent goes to it, its answer onto the line.
  void Pump() {
    std::string sent = line_->TakeSent();
    transcript_ += sent;
    if (!receiver_) return;
    std::string answer = receiver_(sent);
    if (!answer.empty()) line_->Deliver(answer);
  }

  // Gives a session to the scripted receiver: its step procedure pumps.
  void Attach(TransferSession& session) {
    session.step_proc = [this](TransferSession&) { Pump(); };
  }

  platform::TestHost host_;
  platform::TestLine* line_ = nullptr;
  std::unique_ptr<platform::PcMachine> pc_;
  std::unique_ptr<CommKit> kit_;
  ComPort* port_ = nullptr;
  Receiver receiver_;
  std::string transcript_;  // everything the sender wrote
};

}  // namespace comm::testing

#endif  // COMM_TRANSFER_TEST_FIXTURE_H_
