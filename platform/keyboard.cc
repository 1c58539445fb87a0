#include "platform/keyboard.h"

#include <charconv>
#include <optional>
#include <vector>

#include "platform/cp437.h"

namespace platform {

uint8_t InjectedKeyboard::ReadKey() {
  if (keys_.empty()) return 0;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void InjectedKeyboard::Type(std::string_view chars) {
  for (char c : chars) keys_.push_back(static_cast<uint8_t>(c));
}

void InjectedKeyboard::PressExtended(uint8_t scan_code) {
  keys_.push_back(0);
  keys_.push_back(scan_code);
}

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspace = 8;
constexpr size_t kMaxParameterBytes = 16;

// The BIOS scan codes of an extended key, plain and with each modifier.
struct ExtendedKey {
  uint8_t plain;
  uint8_t shift;
  uint8_t ctrl;
  uint8_t alt;
};

enum KeyIndex {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
};

constexpr ExtendedKey kExtendedKeys[] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 71, 119, 151}, {72, 72, 141, 152}, {73, 73, 132, 153},   {75, 75, 115, 155},
    {77, 77, 116, 157}, {79, 79, 117, 159}, {80, 80, 145, 160},   {81, 81, 118, 161},
    {82, 82, 146, 162}, {83, 83, 147, 163},
};

// ESC [ n ~ (xterm and the Linux console; 7 and 8 from rxvt).
struct TildeKey {
  int code;
  KeyIndex key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome}, {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPageUp}, {6, kPageDown}, {7, kHome},
    {8, kEnd},  {11, kF1},    {12, kF2},    {13, kF3},  {14, kF4},    {15, kF5},      {17, kF6},
    {18, kF7},  {19, kF8},    {20, kF9},    {21, kF10}, {23, kF11},   {24, kF12},
};

// ESC [ letter and ESC O letter.
struct LetterKey {
  uint8_t final;
  KeyIndex key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp},  {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd}, {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
};

// Scan codes of the keys that give 0 and a scan code with Alt.
constexpr uint8_t kAltLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

std::optional<uint8_t> AltScan(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return kAltLetterScan[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kAltLetterScan[byte - 'A'];
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(scan::kAlt1 + (byte - '1'));
  if (byte == '0') return static_cast<uint8_t>(scan::kAlt1 + 9);
  return std::nullopt;
}

// Parameters "n;m" of a sequence; empty fields and a missing list read as 1. Null for anything
// that is not digits and semicolons (private sequences such as terminal replies).
std::optional<std::vector<int>> Parameters(const std::string& text) {
  std::vector<int> values;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    int value = 1;
    if (end > start) {
      auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
      if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
    }
    values.push_back(value);
    start = end + 1;
  }
  return values;
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta). Alt wins over Ctrl over
// Shift, as in the BIOS.
uint8_t ScanWithModifier(KeyIndex key, int modifier) {
  const ExtendedKey& k = kExtendedKeys[key];
  int bits = modifier - 1;
  if (bits & (2 | 8)) return k.alt;
  if (bits & 4) return k.ctrl;
  if (bits & 1) return k.shift;
  return k.plain;
}

// The scan code for ESC [ <parameters> <final> or ESC O <parameters> <final>.
std::optional<uint8_t> SequenceScan(const std::string& parameter_text, uint8_t final, bool csi) {
  auto params = Parameters(parameter_text);
  if (!params) return std::nullopt;
  int modifier = params->size() >= 2 ? (*params)[1] : 1;
  if (modifier < 1 || modifier > 16) return std::nullopt;
  if (csi && final == '~') {
    for (const TildeKey& t : kTildeKeys) {
      if (t.code == (*params)[0]) return ScanWithModifier(t.key, modifier);
    }
    return std::nullopt;
  }
  if (csi && final == 'Z' && parameter_text.empty()) return scan::kShiftTab;
  // SS3 may carry the modifier alone (ESC O 5 P).
  if (!csi && params->size() == 1 && !parameter_text.empty()) modifier = (*params)[0];
  for (const LetterKey& l : kLetterKeys) {
    if (l.final == final) return ScanWithModifier(l.key, modifier);
  }
  return std::nullopt;
}

bool IsParameterByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

uint8_t KeyDecoder::Take() {
  if (out_.empty()) return 0;
  uint8_t key = out_.front();
  out_.pop_front();
  return key;
}

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms) {
  Tick(now_ms);
  pending_since_ = now_ms;
  switch (state_) {
    case State::kGround:
      Ground(byte);
      break;
    case State::kEscape:
      Escape(byte);
      break;
    case State::kCsi:
      Csi(byte);
      break;
    case State::kLinuxFunction:
      LinuxFunction(byte);
      break;
    case State::kSs3:
      Ss3(byte);
      break;
    case State::kUtf8:
      Utf8(byte);
      break;
  }
}

void KeyDecoder::Tick(int64_t now_ms) {
  if (Pending() && now_ms - pending_since_ >= options_.esc_timeout_ms) Finish();
}

// A pending sequence ran out of time: a lone ESC is the Escape key, anything longer is dropped.
void KeyDecoder::Finish() {
  if (state_ == State::kEscape) Emit(kEsc);
  ToGround();
}

void KeyDecoder::ToGround() {
  state_ = State::kGround;
  pending_.clear();
  overlong_ = false;
  utf8_left_ = 0;
}

void KeyDecoder::EmitExtended(uint8_t scan_code) {
  Emit(0);
  Emit(scan_code);
}

void KeyDecoder::Abandon(uint8_t byte) {
  ToGround();
  Ground(byte);
}

void KeyDecoder::AppendParameter(uint8_t byte) {
  if (pending_.size() < kMaxParameterBytes) {
    pending_.push_back(static_cast<char>(byte));
  } else {
    overlong_ = true;
  }
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == kDel) {
    Emit(kBackspace);
  } else if (byte == 0) {
    EmitExtended(scan::kCtrlAt);
  } else if (byte >= 0x80 && !options_.utf8) {
    Emit(byte);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::kUtf8;
    utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8_code_point_ = byte & (0x3F >> utf8_left_);
  } else if (byte < 0x80) {
    Emit(byte);
  }
  // Other bytes of 80h-FFh cannot begin a UTF-8 character: dropped.
}

void KeyDecoder::Escape(uint8_t byte) {
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (byte == kEsc) {
    Emit(kEsc);  // the first of two Escape keys; the second waits for what follows
  } else if (auto alt = options_.alt_keys ? AltScan(byte) : std::nullopt) {
    EmitExtended(*alt);
    ToGround();
  } else {
    Emit(kEsc);
    Abandon(byte);
  }
}

void KeyDecoder::Csi(uint8_t byte) {
  if (byte == '[' && pending_.empty() && !overlong_) {
    state_ = State::kLinuxFunction;
  } else if (IsParameterByte(byte)) {
    AppendParameter(byte);
  } else if (IsFinalByte(byte)) {
    if (TakeReport(byte)) return;
    auto scan_code = overlong_ ? std::nullopt : SequenceScan(pending_, byte, /*csi=*/true);
    if (scan_code) EmitExtended(*scan_code);
    ToGround();
  } else {
    Abandon(byte);
  }
}

// ESC [ row ; column R while a report is awaited.
bool KeyDecoder::TakeReport(uint8_t final) {
  if (!expect_report_ || final != 'R' || overlong_) return false;
  auto params = Parameters(pending_);
  if (!params || params->size() != 2) return false;
  report_ = CursorPosition{(*params)[0], (*params)[1]};
  expect_report_ = false;
  ToGround();
  return true;
}

// ESC [ [ A..E: F1..F5 of the Linux console.
void KeyDecoder::LinuxFunction(uint8_t byte) {
  if (byte >= 'A' && byte <= 'E') {
    EmitExtended(static_cast<uint8_t>(scan::kF1 + (byte - 'A')));
    ToGround();
  } else if (IsFinalByte(byte)) {
    ToGround();
  } else {
    Abandon(byte);
  }
}

void KeyDecoder::Ss3(uint8_t byte) {
  if (IsParameterByte(byte)) {
    AppendParameter(byte);
  } else if (IsFinalByte(byte)) {
    auto scan_code = overlong_ ? std::nullopt : SequenceScan(pending_, byte, /*csi=*/false);
    if (scan_code) EmitExtended(*scan_code);
    ToGround();
  } else {
    Abandon(byte);
  }
}

void KeyDecoder::Utf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    Abandon(byte);
    return;
  }
  utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3F);
  if (--utf8_left_ > 0) return;
  if (auto cp437 = UnicodeToCp437(utf8_code_point_)) Emit(*cp437);
  ToGround();
}

}  // namespace platform
