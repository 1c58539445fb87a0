#ifndef PYXSYSOP_SYSOP_TEST_SUPPORT_H_
#define PYXSYSOP_SYSOP_TEST_SUPPORT_H_

// A control center on a test host: virtual clock, real files in a temporary directory, injected
// keys, a recording process runner, and an emulated PC whose COM1 is the modem line dialing a
// scripted network. The board behind it answers what it is sent with its next prompt.

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "pc/pc_machine.h"
#include "platform/fake_host.h"
#include "platform/line_kinds.h"
#include "platform/line_modem.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/uploader.h"

namespace pyxsysop {

// The board's side of a connection: it shows a prompt, waits until what it was sent holds the
// expected answer, then shows the next one. Everything sent is kept.
class BoardLine : public platform::Line {
 public:
  struct Step {
    std::string prompt;
    std::string answer;  // empty: the next prompt follows at once
  };
  explicit BoardLine(std::vector<Step> steps) : steps_(std::move(steps)) { Advance(); }

  void Configure(const platform::LineSettings&) override {}
  void SetModemControl(bool, bool) override {}
  uint8_t ModemStatus() override {
    return connected_ ? platform::modem::kCts | platform::modem::kDsr | platform::modem::kDcd
                      : platform::modem::kCts | platform::modem::kDsr;
  }
  size_t Read(uint8_t* buf, size_t max) override {
    size_t n = 0;
    while (n < max && !out_.empty()) {
      buf[n++] = out_.front();
      out_.pop_front();
    }
    return n;
  }
  size_t Write(const uint8_t* buf, size_t len) override {
    std::string text(reinterpret_cast<const char*>(buf), len);
    all_ += text;
    pending_ += text;
    while (connected_ && next_ <= steps_.size() && waiting_ &&
           pending_.find(steps_[next_ - 1].answer) != std::string::npos) {
      pending_.clear();
      if (next_ >= hang_up_after) {
        connected_ = false;
        break;
      }
      Advance();
    }
    return len;
  }
  void SendBreak() override {}
  std::string Describe() const override { return "board"; }

  void HangUp() { connected_ = false; }
  // The board drops the connection once this many answers came.
  size_t hang_up_after = SIZE_MAX;
  const std::string& all_sent() const { return all_; }
  size_t steps_done() const { return next_ - 1; }

 private:
  void Advance() {
    waiting_ = false;
    while (next_ < steps_.size()) {
      const Step& step = steps_[next_++];
      out_.insert(out_.end(), step.prompt.begin(), step.prompt.end());
      if (!step.answer.empty()) {
        waiting_ = true;
        return;
      }
    }
    ++next_;
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  bool waiting_ = false;
  bool connected_ = true;
  std::deque<uint8_t> out_;
  std::string pending_;
  std::string all_;
};

// Calls that end as the test scripted them; a connected call reaches the board.
class ScriptedNetwork : public platform::ModemNetwork {
 public:
  std::deque<platform::ModemCall::Progress> results;
  std::vector<std::string> dialed;
  std::shared_ptr<BoardLine> board;  // reached by the first connected call
  BoardLine* board_seen = nullptr;

  std::unique_ptr<platform::ModemCall> Dial(const std::string& address) override {
    dialed.push_back(address);
    platform::ModemCall::Progress result =
        results.empty() ? platform::ModemCall::Progress::kNoCarrier : results.front();
    if (!results.empty()) results.pop_front();
    std::shared_ptr<platform::Line> line;
    if (result == platform::ModemCall::Progress::kConnected) {
      board_seen = board.get();
      line = board;
    }
    return std::make_unique<Call>(result, std::move(line));
  }

 private:
  class Call : public platform::ModemCall {
   public:
    Call(Progress result, std::shared_ptr<platform::Line> line)
        : result_(result), line_(std::move(line)) {}
    Progress Poll() override { return result_; }
    platform::Line& connection() override { return *line_; }

   private:
    Progress result_;
    std::shared_ptr<platform::Line> line_;
  };
};

// Records what it was asked to send and answers with a scripted status.
class FakeUploader : public Uploader {
 public:
  comm::CommStatus prepare_status = 0;
  comm::CommStatus send_status = 0;
  std::vector<std::string> sent;
  std::string ProtocolName() const override { return "Zmodem"; }
  comm::CommStatus Prepare(comm::CommKit& comm, comm::ComPort&) override {
    comm_ = &comm;
    return prepare_status;
  }
  std::vector<std::string> skip;              // files the receiver refuses
  size_t acknowledged_before_end = SIZE_MAX;  // files answered before the transfer ends
  std::function<void()> during_send;          // what happens on the line mid-transfer
  comm::CommStatus Send(const std::vector<std::string>& files,
                        const UploadEvents& events) override {
    events.starting();
    if (!files.empty()) events.progress(files.front(), 10, 20);
    sent = files;
    for (size_t i = 0; i < files.size() && i < acknowledged_before_end; ++i) {
      if (std::find(skip.begin(), skip.end(), files[i]) != skip.end()) {
        events.skipped(files[i]);
      } else {
        events.delivered(files[i]);
      }
    }
    if (during_send) {
      during_send();
      while (!events.abort()) comm_->DelayMs(50);
    }
    events.ending();
    return send_status;
  }
  void Release() override {}

 private:
  comm::CommKit* comm_ = nullptr;
};

// Lends the fixture's network to the modem line.
class NetworkRef : public platform::ModemNetwork {
 public:
  explicit NetworkRef(ScriptedNetwork& network) : network_(network) {}
  std::unique_ptr<platform::ModemCall> Dial(const std::string& address) override {
    return network_.Dial(address);
  }

 private:
  ScriptedNetwork& network_;
};

class SysopFixture {
 public:
  SysopFixture() {
    network_ = &network_storage_;
    machine_ = std::make_unique<pc::PcMachine>(
        host_.clock(), pc::MachineDescription::Default(),
        [this](int com) -> std::unique_ptr<platform::Line> {
          if (com != 1) return platform::MakeDeadLine("COM" + std::to_string(com));
          return platform::MakeModemLine(std::make_unique<NetworkRef>(network_storage_), nullptr);
        });
    comm_ = std::make_unique<comm::CommKit>(*machine_, host_.clock());
    center_ = std::make_unique<ControlCenter>(host_.platform(), *comm_, uploader_);
  }

  // Runs the program with these parameters and a configuration file; returns the exit code.
  int RunSysop(const std::vector<std::string>& parameters, const std::string& config) {
    host_.WriteFile("PYX.CFG", config);
    std::vector<std::string> all{""};
    all.insert(all.end(), parameters.begin(), parameters.end());
    return RunControlCenter(*center_, all);
  }
  std::string Log() { return host_.ReadFile(std::string(kLogFileName)); }
  std::string Screen() {
    std::string text;
    for (int y = 1; y <= platform::Screen::kRows; ++y) text += host_.screen().RowText(y) + "\n";
    return text;
  }

  platform::FakeHost host_{platform::DateTime{1996, 3, 20, 9, 4, 7, 0, 3}};
  ScriptedNetwork network_storage_;
  ScriptedNetwork* network_ = nullptr;
  std::unique_ptr<pc::PcMachine> machine_;
  std::unique_ptr<comm::CommKit> comm_;
  FakeUploader uploader_;
  std::unique_ptr<ControlCenter> center_;
};

}  // namespace pyxsysop

#endif  // PYXSYSOP_SYSOP_TEST_SUPPORT_H_
