#ifndef COMM_ZMODEM_HEADER_READER_H_
#define COMM_ZMODEM_HEADER_READER_H_

#include <array>
#include <cstdint>

#include "comm/zmodem_frame.h"

namespace comm::zmodem {

// Finds the receiver's headers in the bytes that come in, one byte at a time, so a header may
// arrive over many steps: hunts for the frame start, collects a hex or binary header (CRC-16 or
// CRC-32) and checks it. Five cancel characters in a row cancel the transfer.
class HeaderReader {
 public:
  enum class Result {
    kMore,       // no complete header yet
    kHeader,     // header() holds a checked header
    kBadCrc,     // a header arrived damaged; hunting starts again
    kCancelled,  // five cancel characters in a row
  };

  Result Feed(uint8_t byte);
  // Back to hunting for a frame start.
  void Restart();
  const Header& header() const { return header_; }
  // The kind of the last header: kZhex, kZbin (CRC-16) or kZbin32.
  uint8_t kind() const { return kind_; }

 private:
  enum class State : uint8_t {
    kHunting,     // waiting for "*"
    kAfterPad,    // "*" seen: another "*" or ZDLE
    kAfterZdle,   // "*" ZDLE seen: the header's kind
    kBinary,      // collecting a binary header
    kBinaryZdle,  // a ZDLE inside a binary header: the next byte is escaped
    kHexHigh,     // collecting a hex header: the high digit of a byte
    kHexLow,      // the low digit
  };

  Result Hunt(uint8_t byte);
  Result CollectBinary(uint8_t byte);
  Result CollectHex(uint8_t byte);
  // Adds one decoded byte; checks the header once all have come.
  Result Store(uint8_t byte);
  Result Check();

  State state_ = State::kHunting;
  uint8_t cancels_ = 0;   // cancel characters in a row
  uint8_t kind_ = 0;      // kZbin, kZbin32 or kZhex
  uint8_t expected_ = 0;  // bytes of the header with its CRC
  uint8_t received_ = 0;
  uint8_t high_digit_ = 0;
  std::array<uint8_t, 9> raw_{};  // type, P0..P3, CRC (2 or 4 bytes)
  Header header_;
};

}  // namespace comm::zmodem

#endif  // COMM_ZMODEM_HEADER_READER_H_
