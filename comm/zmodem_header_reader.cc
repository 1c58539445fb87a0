/*
 * Picks ZMODEM headers out of a byte stream, one byte per Feed. Hunt looks for pad, ZDLE and a
 * format byte, then CollectBinary or CollectHex decodes what follows and hands each whole byte to
 * Store, which calls Check once the expected number is in. After kHeader, kBadCrc or kCancelled
 * the reader is hunting again, so the caller can simply go on feeding.
 */
#include "comm/zmodem_header_reader.h"

#include "comm/crc.h"
#include "platform/letter_case.h"

namespace comm::zmodem {
namespace {

constexpr uint8_t kCancelsToStop = 5;
constexpr uint8_t kHeaderBytes = 5;  // type, P0..P3

int HexValue(uint8_t c) {
  if (platform::IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsFlowControl(uint8_t byte) { return (byte & 0x7F) == kXon || (byte & 0x7F) == kXoff; }

}  // namespace

void HeaderReader::Restart() {
  state_ = State::kHunting;
  received_ = 0;
}

HeaderReader::Result HeaderReader::Feed(uint8_t byte) {
  // Counted before the state is looked at, so five in a row cancel even inside a header. CAN and
  // ZDLE are the same byte, and any other byte resets the count.
  cancels_ = (byte == kCan) ? cancels_ + 1 : 0;
  if (cancels_ >= kCancelsToStop) {
    cancels_ = 0;
    Restart();
    return Result::kCancelled;
  }
  switch (state_) {
    case State::kHunting:
    case State::kAfterPad:
    case State::kAfterZdle:
      return Hunt(byte);
    case State::kBinary:
    case State::kBinaryZdle:
      return CollectBinary(byte);
    case State::kHexHigh:
    case State::kHexLow:
      return CollectHex(byte);
  }
  return Result::kMore;
}

HeaderReader::Result HeaderReader::Hunt(uint8_t byte) {
  if (IsFlowControl(byte)) return Result::kMore;
  byte &= 0x7F;
  switch (state_) {
    case State::kHunting:
      if (byte == kZpad) state_ = State::kAfterPad;
      break;
    case State::kAfterPad:
      if (byte == kZdle) {
        state_ = State::kAfterZdle;
      } else if (byte != kZpad) {
        state_ = State::kHunting;
      }
      break;
    default:
      received_ = 0;
      kind_ = byte;
      if (byte == kZbin || byte == kZbin32) {
        expected_ = kHeaderBytes + (byte == kZbin32 ? 4 : 2);
        state_ = State::kBinary;
      } else if (byte == kZhex) {
        expected_ = kHeaderBytes + 2;
        state_ = State::kHexHigh;
      } else {
        state_ = (byte == kZpad) ? State::kAfterPad : State::kHunting;
      }
      break;
  }
  return Result::kMore;
}

HeaderReader::Result HeaderReader::CollectBinary(uint8_t byte) {
  // The sender escapes these values inside a header, so a bare one is line flow control and not
  // data.
  if (IsFlowControl(byte)) return Result::kMore;
  if (state_ == State::kBinary) {
    if (byte == kZdle) {
      state_ = State::kBinaryZdle;
      return Result::kMore;
    }
    return Store(byte);
  }
  if (byte == kZdle) return Result::kMore;  // a run of cancels, counted above
  state_ = State::kBinary;
  if (byte == kRub0) return Store(0x7F);
  if (byte == kRub1) return Store(0xFF);
  // The sender's 58h after a ZDLE comes back as 18h.
  return Store(byte ^ 0x40);
}

HeaderReader::Result HeaderReader::CollectHex(uint8_t byte) {
  int value = HexValue(byte & 0x7F);
  if (value < 0) {
    Restart();
    return Result::kBadCrc;
  }
  if (state_ == State::kHexHigh) {
    high_digit_ = static_cast<uint8_t>(value);
    state_ = State::kHexLow;
    return Result::kMore;
  }
  state_ = State::kHexHigh;
  return Store(static_cast<uint8_t>((high_digit_ << 4) | value));
}

HeaderReader::Result HeaderReader::Store(uint8_t byte) {
  raw_[received_++] = byte;
  if (received_ < expected_) return Result::kMore;
  // Restart must leave raw_, kind_ and expected_ alone, because Check still reads them.
  Restart();
  return Check();
}

HeaderReader::Result HeaderReader::Check() {
  bool good;
  if (kind_ == kZbin32) {
    uint32_t crc = kCrc32Start;
    for (uint8_t i = 0; i < expected_; ++i) crc = UpdateCrc32(crc, raw_[i]);
    good = crc == kCrc32Residue;
  } else {
    uint16_t crc = 0;
    for (uint8_t i = 0; i < expected_; ++i) crc = UpdateCrc16(crc, raw_[i]);
    good = crc == 0;
  }
  if (!good) return Result::kBadCrc;
  // Written only after a good check, so a damaged header leaves the previous one in place.
  header_.type = raw_[0];
  for (int i = 0; i < 4; ++i) header_.data[i] = raw_[1 + i];
  return Result::kHeader;
}

}  // namespace comm::zmodem
