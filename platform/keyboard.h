#ifndef PLATFORM_KEYBOARD_H_
#define PLATFORM_KEYBOARD_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Scan codes of the extended keys the programs act on.
namespace scan {
constexpr uint8_t kCtrlAt = 3;  // Ctrl-@ (NUL from a terminal)
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kF1 = 59;
constexpr uint8_t kF2 = 60;
constexpr uint8_t kF3 = 61;
constexpr uint8_t kF4 = 62;
constexpr uint8_t kF5 = 63;
constexpr uint8_t kF6 = 64;
constexpr uint8_t kF7 = 65;
constexpr uint8_t kF8 = 66;
constexpr uint8_t kF9 = 67;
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
constexpr uint8_t kShiftF1 = 84;  // Shift-F1..F10 are 84..93
constexpr uint8_t kCtrlF1 = 94;   // Ctrl-F1..F10 are 94..103
constexpr uint8_t kAltF1 = 104;   // Alt-F1..F10 are 104..113
constexpr uint8_t kCtrlLeft = 115;
constexpr uint8_t kCtrlRight = 116;
constexpr uint8_t kCtrlEnd = 117;
constexpr uint8_t kCtrlPageDown = 118;
constexpr uint8_t kCtrlHome = 119;
constexpr uint8_t kAlt1 = 120;  // Alt-1..Alt-9, Alt-0 are 120..129
constexpr uint8_t kCtrlPageUp = 132;
constexpr uint8_t kF11 = 133;
constexpr uint8_t kF12 = 134;
}  // namespace scan

// The local keyboard in BIOS form: ReadKey gives a character code, or 0 and then the scan code
// of an extended key on the next call.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyPressed() = 0;
  // Only called after KeyPressed answered true.
  virtual uint8_t ReadKey() = 0;
  // False when there is no keyboard at all (no terminal): no key will ever come.
  virtual bool Present() const { return true; }
};

// Keys queued by tests.
class InjectedKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  // 0 when nothing is queued.
  uint8_t ReadKey() override;
  void Type(std::string_view chars);
  void PressExtended(uint8_t scan_code);

 private:
  std::deque<uint8_t> keys_;
};

// Turns the byte stream of a host terminal into BIOS keys:
// - plain bytes pass through; DEL (7Fh) is backspace (8); CR and LF stay as they are (a raw
//   terminal sends CR for Enter, LF is Ctrl-J as on the PC); NUL is Ctrl-@ (0, 3);
// - escape sequences of function, cursor and editing keys (xterm and Linux console forms, with
//   xterm's Shift/Alt/Ctrl modifiers) become 0 and the BIOS scan code;
// - ESC followed at once by a letter or digit is that key with Alt, as a terminal's Meta sends it;
// - UTF-8 characters become their code page 437 byte, or nothing when it has none;
// - a lone ESC is ESC once no byte follows within the timeout;
// - an unknown or broken sequence is dropped whole.
// A caller's line is read with other options: bytes 80h-FFh may be code page 437 already, and
// ESC followed by a letter is the Escape key and the letter (a caller has no Alt keys).
class KeyDecoder {
 public:
  static constexpr int64_t kEscTimeoutMs = 50;
  struct Options {
    bool utf8 = true;      // off: bytes 80h-FFh are code page 437 characters as they are
    bool alt_keys = true;  // off: ESC and a letter or digit at once are two keys
    int64_t esc_timeout_ms = kEscTimeoutMs;
  };
  // A cursor position report (ESC [ row ; column R), the answer to ESC [ 6 n.
  struct CursorPosition {
    int row;
    int column;
  };

  KeyDecoder() = default;
  explicit KeyDecoder(Options options) : options_(options) {}
  void set_utf8(bool utf8) { options_.utf8 = utf8; }

  void Feed(uint8_t byte, int64_t now_ms);
  // Completes a pending lone ESC once it is older than the timeout (and drops a stale partial
  // sequence).
  void Tick(int64_t now_ms);
  bool Ready() const { return !out_.empty(); }
  uint8_t Take();

  // A sequence has begun and is not complete: Tick at Deadline() settles it.
  bool Pending() const { return state_ != State::kGround; }
  int64_t Deadline() const { return pending_since_ + options_.esc_timeout_ms; }

  // The next cursor position report is the awaited answer, not a key (ESC [ 1 ; 2 R is also
  // Shift-F3): TakePositionReport gives it once it came.
  void ExpectPositionReport() { expect_report_ = true; }
  std::optional<CursorPosition> TakePositionReport() { return std::exchange(report_, {}); }

 private:
  enum class State { kGround, kEscape, kCsi, kLinuxFunction, kSs3, kUtf8 };

  void Finish();
  void Ground(uint8_t byte);
  void Escape(uint8_t byte);
  void Csi(uint8_t byte);
  void LinuxFunction(uint8_t byte);
  void Ss3(uint8_t byte);
  void Utf8(uint8_t byte);
  // The sequence so far cannot be a key: forget it and read byte afresh.
  void Abandon(uint8_t byte);
  void AppendParameter(uint8_t byte);
  void Emit(uint8_t key) { out_.push_back(key); }
  void EmitExtended(uint8_t scan_code);
  void ToGround();
  bool TakeReport(uint8_t final);

  Options options_;
  bool expect_report_ = false;
  std::optional<CursorPosition> report_;
  std::deque<uint8_t> out_;
  State state_ = State::kGround;
  std::string pending_;  // parameter bytes of the sequence being read
  bool overlong_ = false;
  char32_t utf8_code_point_ = 0;
  int utf8_left_ = 0;
  int64_t pending_since_ = 0;  // when the last byte of the pending sequence came
};

// The host terminal's keyboard on standard input (when it is a terminal; not to be taken when
// it is the caller's line, see StdioIsCallerLine); null otherwise. Taking it puts the terminal in
// raw mode (restored on every way out); its descriptor wakes the clock's idle waits.
class Clock;
std::unique_ptr<Keyboard> OpenTerminalKeyboard(Clock& clock);

}  // namespace platform

#endif  // PLATFORM_KEYBOARD_H_
