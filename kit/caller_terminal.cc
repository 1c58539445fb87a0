#include "kit/caller_terminal.h"

#include <string>

#include "kit/door_config.h"
#include "kit/text.h"
#include "platform/cp437_text.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr std::string_view kCharsetUtf8[] = {"UTF8", "UTF-8"};
constexpr std::string_view kCharsetAuto = "AUTO";

// Back to column 1, "é" in UTF-8 (two bytes), then the cursor position request. The answer's
// column is 2 on a terminal that shows UTF-8, 3 on one that shows each byte.
constexpr std::string_view kProbe = "\r\xc3\xa9\x1b[6n";
constexpr int kUtf8ProbeColumn = 2;
// Removes what the probe showed.
constexpr std::string_view kProbeErase = "\r\x1b[K";
// What the log says AUTO chose.
constexpr std::string_view kAutoUtf8 = "CHARSET=AUTO: the terminal shows UTF-8, sending UTF-8";
constexpr std::string_view kAutoCp437 =
    "CHARSET=AUTO: the terminal shows code page 437, sending code page 437";
constexpr std::string_view kAutoNoAnswer =
    "CHARSET=AUTO: no answer from the terminal, sending code page 437";
constexpr std::string_view kAutoNoAnsi = "CHARSET=AUTO: caller without ANSI, sending code page 437";

platform::KeyDecoder::Options CallerKeys() {
  platform::KeyDecoder::Options options;
  options.utf8 = false;
  options.alt_keys = false;
  options.esc_timeout_ms = CallerTerminal::kEscapeWaitMs;
  return options;
}

}  // namespace

CallerCharset ChosenCharset(const DoorConfig& config, uint8_t node) {
  auto for_node = config.node_charsets.find(node);
  std::string setting =
      UpperCase(for_node != config.node_charsets.end() ? for_node->second : config.charset);
  for (std::string_view utf8 : kCharsetUtf8) {
    if (setting == utf8) return CallerCharset::kUtf8;
  }
  if (setting == kCharsetAuto) return CallerCharset::kAuto;
  return CallerCharset::kCp437;
}

CallerTerminal::CallerTerminal(std::unique_ptr<CallerPort> line, platform::Platform& host,
                               CallerCharset charset, bool ansi_caller)
    : line_(std::move(line)),
      host_(host),
      charset_(charset),
      ansi_caller_(ansi_caller),
      decoder_(CallerKeys()) {
  SetUtf8(charset == CallerCharset::kUtf8);
}

void CallerTerminal::SetUtf8(bool utf8) {
  utf8_ = utf8;
  decoder_.set_utf8(utf8);
}

void CallerTerminal::OpenDoorPort() {
  line_->OpenDoorPort();
  // The line is opened again after a child door ran: the terminal is the same.
  if (charset_ == CallerCharset::kAuto && !probed_) ProbeCharset();
}

void CallerTerminal::ProbeCharset() {
  probed_ = true;
  if (!line_->PortIsOpen() || !line_->CarrierPresent()) return;
  if (!ansi_caller_) return Note(kAutoNoAnsi);
  line_->Send(kProbe);
  decoder_.ExpectPositionReport();
  int64_t until = host_.clock->MonotonicMs() + kProbeWaitMs;
  std::string_view chosen = kAutoNoAnswer;
  for (;;) {
    Pump();
    if (auto report = decoder_.TakePositionReport()) {
      SetUtf8(report->column == kUtf8ProbeColumn);
      chosen = utf8_ ? kAutoUtf8 : kAutoCp437;
      break;
    }
    int64_t left = until - host_.clock->MonotonicMs();
    if (left <= 0 || !line_->CarrierPresent()) break;
    host_.WaitForInput(left);
  }
  line_->Send(kProbeErase);
  Note(chosen);
}

void CallerTerminal::Note(std::string_view text) {
  if (log_) log_(text);
}

void CallerTerminal::Send(std::string_view bytes) {
  if (utf8_) {
    line_->Send(platform::Cp437TextToUtf8(bytes));
  } else {
    line_->Send(bytes);
  }
}

void CallerTerminal::Pump() {
  int64_t now = host_.clock->MonotonicMs();
  // Only a few keys are taken ahead of the door; the rest waits in the port and the line, whose
  // bounded buffers hold a flooding caller back (or drop what overruns them).
  while (keys_.size() < kMaxWaitingKeys && line_->CallerCharReady()) {
    decoder_.Feed(line_->ReadCallerChar(), now);
    TakeDecoded();
  }
  decoder_.Tick(now);
  TakeDecoded();
}

void CallerTerminal::TakeDecoded() {
  while (decoder_.Ready()) {
    uint8_t key = decoder_.Take();
    if (key == 0) {
      decoder_.Take();  // the scan code of a cursor or function key: no answer takes it
      continue;
    }
    keys_.push_back(key);
  }
}

void CallerTerminal::SettlePendingEscape() {
  while (keys_.empty() && decoder_.Pending() && line_->CarrierPresent()) {
    int64_t left = decoder_.Deadline() - host_.clock->MonotonicMs();
    if (left > 0) host_.WaitForInput(left);
    Pump();
  }
}

bool CallerTerminal::CallerCharReady() {
  if (!line_->PortIsOpen()) return false;
  Pump();
  SettlePendingEscape();
  return !keys_.empty();
}

uint8_t CallerTerminal::ReadCallerChar() {
  if (!CallerCharReady()) return 0;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kit
