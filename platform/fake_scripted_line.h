#ifndef PLATFORM_FAKE_SCRIPTED_LINE_H_
#define PLATFORM_FAKE_SCRIPTED_LINE_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/line.h"

namespace platform {

// A line whose far end a unit test drives by hand: bytes to deliver, how many bytes the line
// takes before it is busy, modem status, errors to report. Records what the port did to it.
// No time: the test says when the line has room again.
class ScriptedLine : public Line {
 public:
  void Configure(const LineSettings& settings) override {
    settings_ = settings;
    ++configures_;
  }
  void SetModemControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
    ++control_changes_;
  }
  uint8_t ModemStatus() override { return modem_status_; }
  size_t Read(uint8_t* buf, size_t max) override {
    size_t n = std::min({max, incoming_.size(), read_limit_});
    for (size_t i = 0; i < n; ++i) {
      buf[i] = incoming_.front();
      incoming_.pop_front();
    }
    ++reads_;
    return n;
  }
  size_t Write(const uint8_t* buf, size_t len) override {
    size_t n = std::min(len, write_room_);
    sent_.insert(sent_.end(), buf, buf + n);
    if (write_room_ != SIZE_MAX) write_room_ -= n;
    return n;
  }
  void SendBreak() override { ++breaks_; }
  uint8_t TakeLineErrors() override {
    uint8_t errors = errors_;
    errors_ = 0;
    return errors;
  }
  bool LosesUnreadInput() const override { return loses_input_; }
  std::string Describe() const override { return "scripted"; }

  // The far end.
  void Deliver(const std::string& bytes) {
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
  }
  void Deliver(const std::vector<uint8_t>& bytes) {
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
  }
  std::string SentText() const { return std::string(sent_.begin(), sent_.end()); }

  LineSettings settings_;
  int configures_ = 0;
  bool dtr_ = false, rts_ = false;
  int control_changes_ = 0;
  uint8_t modem_status_ = modem::kCts | modem::kDsr | modem::kDcd;
  std::deque<uint8_t> incoming_;
  size_t read_limit_ = SIZE_MAX;  // bytes a Read may return
  std::vector<uint8_t> sent_;
  size_t write_room_ = SIZE_MAX;  // bytes the line takes before it is busy
  int breaks_ = 0;
  int reads_ = 0;
  uint8_t errors_ = 0;
  bool loses_input_ = false;
};

}  // namespace platform

#endif  // PLATFORM_FAKE_SCRIPTED_LINE_H_
