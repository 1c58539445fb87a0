#ifndef KIT_CALLER_PORT_H_
#define KIT_CALLER_PORT_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace comm {
class CommKit;
class ComPort;
}  // namespace comm

namespace kit {

// The door's side of the caller's line, as the output, input and watch of the kit see it. The
// port front end implements it on the communications kit; local mode has no port at all.
class CallerPort {
 public:
  virtual ~CallerPort() = default;
  // Opens the caller's port (after the "online" log line); closes it at the end.
  virtual void OpenDoorPort() = 0;
  virtual void CloseDoorPort() = 0;
  // A port is open: output is sent and input read through it.
  virtual bool PortIsOpen() const = 0;
  virtual void Send(std::string_view bytes) = 0;
  virtual bool CallerCharReady() = 0;
  // The next character from the caller; 0 when no port is open.
  virtual uint8_t ReadCallerChar() = 0;
  // Always true when no port is used.
  virtual bool CarrierPresent() = 0;
  // The communications kit and the open port, for file transfers; nullptr when the caller's
  // side is not a port of the kit (local mode, tests).
  virtual comm::CommKit* transfer_kit() { return nullptr; }
  virtual comm::ComPort* transfer_port() { return nullptr; }
  // The caller's terminal shows UTF-8: a file sent as plain text is translated from code page
  // 437 as the door's own output is.
  virtual bool TextAsUtf8() const { return false; }
};

// Local mode: nothing is opened, nothing sent, the carrier is always there.
class LocalPort : public CallerPort {
 public:
  void OpenDoorPort() override {}
  void CloseDoorPort() override {}
  bool PortIsOpen() const override { return false; }
  void Send(std::string_view) override {}
  bool CallerCharReady() override { return false; }
  uint8_t ReadCallerChar() override { return 0; }
  bool CarrierPresent() override { return true; }
};

// A caller for tests: records what the door sends, delivers queued keys, carrier on demand.
class TestCallerPort : public CallerPort {
 public:
  void OpenDoorPort() override { open_ = true; }
  void CloseDoorPort() override {
    open_ = false;
    ++closes_;
  }
  bool PortIsOpen() const override { return open_; }
  void Send(std::string_view bytes) override { sent_.append(bytes); }
  bool CallerCharReady() override { return open_ && !keys_.empty(); }
  uint8_t ReadCallerChar() override {
    if (!open_ || keys_.empty()) return 0;
    uint8_t c = keys_.front();
    keys_.pop_front();
    return c;
  }
  bool CarrierPresent() override { return carrier_; }

  void Type(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void set_carrier(bool up) { carrier_ = up; }
  const std::string& sent() const { return sent_; }
  std::string TakeSent() { return std::exchange(sent_, std::string()); }
  int closes() const { return closes_; }
  size_t waiting() const { return keys_.size(); }  // typed, not read yet

 private:
  bool open_ = false;
  bool carrier_ = true;
  int closes_ = 0;
  std::string sent_;
  std::deque<uint8_t> keys_;
};

}  // namespace kit

#endif  // KIT_CALLER_PORT_H_
