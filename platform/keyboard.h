#ifndef PLATFORM_KEYBOARD_H_
#define PLATFORM_KEYBOARD_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

namespace platform {

// Scan codes of the extended keys the programs act on.
namespace scan {
constexpr uint8_t kF1 = 59;
constexpr uint8_t kF5 = 63;
constexpr uint8_t kF6 = 64;
constexpr uint8_t kF10 = 68;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPageUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPageDown = 81;
constexpr uint8_t kInsert = 82;
constexpr uint8_t kDelete = 83;
}  // namespace scan

// The local keyboard in BIOS form: ReadKey gives a character code, or 0 and then the scan code
// of an extended key on the next call.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyPressed() = 0;
  // Only called after KeyPressed answered true.
  virtual uint8_t ReadKey() = 0;
};

// Keys queued by tests.
class InjectedKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  uint8_t ReadKey() override;
  void Type(std::string_view chars);
  void PressExtended(uint8_t scan_code);

 private:
  std::deque<uint8_t> keys_;
};

// Turns the byte stream of a host terminal into BIOS keys: plain bytes pass through (DEL as
// backspace, LF as CR), escape sequences of function and cursor keys become 0 and a scan code,
// and a lone ESC is ESC once no sequence follows within the timeout.
class KeyDecoder {
 public:
  void Feed(uint8_t byte, int64_t now_ms);
  // Completes a pending lone ESC once it is older than the timeout.
  void Tick(int64_t now_ms);
  bool Ready() const { return !out_.empty(); }
  uint8_t Take();
  static constexpr int64_t kEscTimeoutMs = 50;

 private:
  void Finish();
  std::deque<uint8_t> out_;
  std::string pending_;
  int64_t pending_since_ = 0;
};

// The host terminal's keyboard on standard input (when it is a terminal and not the caller's
// line); null otherwise.
class Clock;
std::unique_ptr<Keyboard> OpenTerminalKeyboard(Clock& clock);

}  // namespace platform

#endif  // PLATFORM_KEYBOARD_H_
