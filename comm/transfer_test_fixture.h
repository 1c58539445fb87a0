#ifndef COMM_TRANSFER_TEST_FIXTURE_H_
#define COMM_TRANSFER_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/crc.h"
#include "comm/transfer_front_end.h"
#include "comm/transfer_session.h"
#include "comm/xmodem.h"
#include "pc/pc_machine.h"
#include "platform/fake_host.h"
#include "platform/fake_line.h"

namespace comm::testing {

// The far end of a send: gets the bytes the sender wrote since its last turn and returns the
// bytes it answers with (delivered at the line's pace).
using Receiver = std::function<std::string(std::string_view sent)>;

// A sender's world for unit tests: files in a test directory, the emulated PC on the virtual
// clock with a paced test line behind COM1, the kit and a port open on the UART layer ('U') or
// a driver layer ('F' FOSSIL, 'D' DigiBoard, at their fastest rate). A receiver the test
// scripts takes its turn before every step of a send loop (through the step procedure).
class TransferTest : public ::testing::Test {
 protected:
  static constexpr int32_t kBaud = 115200;
  static constexpr int32_t kDriverBaud = 38400;  // the drivers' fastest speed code
  static constexpr uint16_t kRingSize = 4096;

  // Makes the test line behind COM1 (a FakeLine unless a test needs a far end of its own).
  using LineMaker = std::function<std::unique_ptr<platform::FakeLine>(platform::VirtualClock&)>;

  explicit TransferTest(char layer = 'U', LineMaker make_line = nullptr) {
    pc_ = std::make_unique<pc::PcMachine>(
        host_.clock(), pc::MachineDescription::Default(),
        [this, make_line = std::move(make_line)](int) {
          auto line = make_line ? make_line(host_.clock())
                                : std::make_unique<platform::FakeLine>(host_.clock());
          line_ = line.get();
          return std::unique_ptr<platform::Line>(std::move(line));
        });
    kit_ = std::make_unique<CommKit>(*pc_, host_.clock());
    if (layer == 'F') kit_->InstallFossilLayer();
    if (layer == 'D') kit_->InstallDigiLayer();
    int32_t baud = layer == 'U' ? kBaud : kDriverBaud;
    kit_->OpenPort(port_, 0, baud, Parity::kNone, 8, 1, kRingSize, kRingSize);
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
    session.SetStepProc([this](TransferSession&) { Pump(); });
  }

  platform::FakeHost host_;
  platform::FakeLine* line_ = nullptr;
  std::unique_ptr<pc::PcMachine> pc_;
  std::unique_ptr<CommKit> kit_;
  ComPort* port_ = nullptr;
  Receiver receiver_;
  std::string transcript_;  // everything the sender wrote
};

// A transfer front end on the test's port: its screen and log lines kept, the scripted
// receiver's turn before every step, the carrier up until a test drops it.
class FrontEndTest : public TransferTest {
 protected:
  TransferFrontEnd Front() {
    return TransferFrontEnd{*kit_,
                            host_.files(),
                            *port_,
                            host_.keyboard(),
                            [this](std::string_view line) { screen_.emplace_back(line); },
                            [this](std::string_view line) { log_.emplace_back(line); },
                            [this] {
                              Pump();
                              return carrier_;
                            }};
  }

  std::vector<std::string> screen_;
  std::vector<std::string> log_;
  bool carrier_ = true;
};

// What a block receiver made of the sender's bytes.
struct Event {
  enum Kind { kBlock, kEot, kCan } kind;
  uint8_t start = 0;
  uint8_t number = 0;
  std::string data;
  bool check_ok = false;
};

// An XMODEM/YMODEM receiver for scripts: it cuts the sent bytes into blocks (checked by CRC
// or checksum), EOTs and CANs, and answers each with what the script says.
class BlockReceiver {
 public:
  using Script = std::function<std::string(const Event&, const std::vector<Event>& so_far)>;
  BlockReceiver(bool crc, Script script) : crc_(crc), script_(std::move(script)) {}

  std::string operator()(std::string_view sent) {
    pending_ += sent;
    std::string answer;
    while (!pending_.empty()) {
      uint8_t first = pending_[0];
      if (first == xmodem::kEot || first == xmodem::kCan) {
        pending_.erase(0, 1);
        Add({first == xmodem::kEot ? Event::kEot : Event::kCan, 0, 0, {}, false}, answer);
        continue;
      }
      if (first != xmodem::kSoh && first != xmodem::kStx) {
        pending_.erase(0, 1);
        continue;
      }
      size_t length = first == xmodem::kSoh ? 128 : 1024;
      size_t total = 3 + length + (crc_ ? 2 : 1);
      if (pending_.size() < total) break;
      Event e{Event::kBlock, first, static_cast<uint8_t>(pending_[1]), pending_.substr(3, length)};
      const uint8_t* data = reinterpret_cast<const uint8_t*>(pending_.data() + 3);
      if (crc_) {
        e.check_ok = Crc16(data, length + 2) == 0;
      } else {
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
        e.check_ok = sum == static_cast<uint8_t>(pending_[3 + length]);
      }
      e.check_ok = e.check_ok && static_cast<uint8_t>(pending_[2]) == (e.number ^ 0xFF);
      pending_.erase(0, total);
      Add(e, answer);
    }
    return answer;
  }

  const std::vector<Event>& events() const { return events_; }
  // The data of the blocks with numbers other than 0, in order, duplicates left out.
  std::string FileData(uint8_t only_start = 0) const {
    std::string data;
    int last = -1;
    for (const Event& e : events_) {
      if (e.kind != Event::kBlock || !e.check_ok || e.number == 0 || e.number == last) continue;
      if (only_start != 0 && e.start != only_start) continue;
      data += e.data;
      last = e.number;
    }
    return data;
  }

 private:
  void Add(const Event& e, std::string& answer) {
    events_.push_back(e);
    answer += script_(e, events_);
  }

  bool crc_;
  Script script_;
  std::string pending_;
  std::vector<Event> events_;
};

}  // namespace comm::testing

#endif  // COMM_TRANSFER_TEST_FIXTURE_H_
