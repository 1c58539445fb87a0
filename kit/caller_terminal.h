#ifndef KIT_CALLER_TERMINAL_H_
#define KIT_CALLER_TERMINAL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "kit/caller_port.h"
#include "platform/keyboard.h"

namespace platform {
struct Platform;
}

namespace kit {

struct DoorConfig;

// The character set of the caller's terminal. The door's texts, prompt file and display files
// are code page 437 whatever the terminal shows.
enum class CallerCharset { kCp437, kUtf8, kAuto };

// The caller's character set the settings choose for a node: CHARSET<node> before CHARSET;
// "UTF8" or "UTF-8" is UTF-8, "AUTO" asks the terminal, anything else code page 437.
CallerCharset ChosenCharset(const DoorConfig& config, uint8_t node);

// The caller's terminal between the door and its line:
// - what the door sends is code page 437; a UTF-8 terminal gets it as UTF-8;
// - what the caller types becomes keys: DEL is backspace, cursor and function keys (ESC [ A,
//   ESC O P, ESC [ 1 1 ~) are taken whole and dropped, a lone ESC is ESC once nothing follows
//   within a short wait, and a UTF-8 terminal's characters become their code page 437 byte;
// - under kAuto, opening the line asks an ANSI caller's terminal where its cursor stands after
//   one two-byte UTF-8 character: one column on is a UTF-8 terminal.
class CallerTerminal : public CallerPort {
 public:
  // How long the rest of an escape sequence may take, and how long a terminal may take to
  // report its cursor position.
  static constexpr int64_t kEscapeWaitMs = 100;
  static constexpr int64_t kProbeWaitMs = 1500;
  // Keys decoded ahead of the door at most; what the caller sends beyond stays on the line.
  static constexpr size_t kMaxWaitingKeys = 256;

  CallerTerminal(std::unique_ptr<CallerPort> line, platform::Platform& host, CallerCharset charset,
                 bool ansi_caller);

  void OpenDoorPort() override;
  void CloseDoorPort() override { line_->CloseDoorPort(); }
  bool PortIsOpen() const override { return line_->PortIsOpen(); }
  void Send(std::string_view bytes) override;
  bool CallerCharReady() override;
  uint8_t ReadCallerChar() override;
  bool CarrierPresent() override { return line_->CarrierPresent(); }
  // Transfers go to the port itself: their bytes are never translated.
  comm::CommKit* transfer_kit() override { return line_->transfer_kit(); }
  comm::ComPort* transfer_port() override { return line_->transfer_port(); }

  bool TextAsUtf8() const override { return utf8_; }
  // Where the terminal says what CHARSET=AUTO chose (the activity log); unset, nowhere.
  void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }
  bool utf8() const { return utf8_; }
  CallerPort& line() { return *line_; }

 private:
  // Moves what the line holds through the decoder into keys_, up to kMaxWaitingKeys.
  void Pump();
  // Moves the decoder's finished keys into keys_.
  void TakeDecoded();
  // A pending ESC waits out the escape wait (or the next byte) before it counts.
  void SettlePendingEscape();
  void ProbeCharset();
  void SetUtf8(bool utf8);
  void Note(std::string_view text);

  std::unique_ptr<CallerPort> line_;
  platform::Platform& host_;
  CallerCharset charset_;
  bool ansi_caller_;
  bool utf8_ = false;
  bool probed_ = false;
  platform::KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  std::function<void(std::string_view)> log_;
};

}  // namespace kit

#endif  // KIT_CALLER_TERMINAL_H_
