#ifndef COMM_ZMODEM_FRAME_H_
#define COMM_ZMODEM_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What the ZMODEM sender writes to the line: hex and binary headers, escaped data subpackets,
// and the escape rule both share.
namespace comm::zmodem {

// Framing bytes.
constexpr uint8_t kZpad = '*';
constexpr uint8_t kZdle = 0x18;   // also CAN
constexpr uint8_t kZbin = 'A';    // binary header, CRC-16
constexpr uint8_t kZhex = 'B';    // hex header, CRC-16
constexpr uint8_t kZbin32 = 'C';  // binary header, CRC-32
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kRub0 = 'l';  // ZDLE l stands for 7Fh
constexpr uint8_t kRub1 = 'm';  // ZDLE m stands for FFh

// Frame types: the type byte of a header.
enum FrameType : uint8_t {
  kZrqinit = 0,
  kZrinit = 1,
  kZsinit = 2,
  kZack = 3,
  kZfile = 4,
  kZskip = 5,
  kZnak = 6,
  kZabort = 7,
  kZfin = 8,
  kZrpos = 9,
  kZdata = 10,
  kZeof = 11,
  kZferr = 12,
  kZcrc = 13,
  kZchallenge = 14,
  kZcompl = 15,
  kZcan = 16,
  kZfreecnt = 17,
};

// Subpacket end codes, sent after a ZDLE.
enum EndCode : uint8_t {
  kZcrce = 'h',  // frame ends, no answer
  kZcrcg = 'i',  // frame goes on, no answer
  kZcrcq = 'j',  // frame goes on, ZACK expected
  kZcrcw = 'k',  // frame ends, ZACK expected
};

// ZRINIT capability flags in ZF0 (P3).
constexpr uint8_t kCanFc32 = 0x20;

// ZFILE flags.
constexpr uint8_t kZcresum = 3;  // ZF0 (P3): resume an interrupted file
constexpr uint8_t kZmnew = 5;    // ZF1 (P2): send when newer or longer

// A header: its type and four data bytes. As flags P0 is ZF3 and P3 is ZF0; as a file position
// P0 is the lowest byte.
struct Header {
  uint8_t type = kZrqinit;
  std::array<uint8_t, 4> data{};

  static Header WithPosition(uint8_t type, uint32_t position);
  uint32_t Position() const;
  bool operator==(const Header&) const = default;
};

// Escapes bytes onto the end of a buffer. Keeps the last byte written to the line, since a CR
// after an "@" is escaped too; the same escaper must see everything the sender writes.
class Escaper {
 public:
  // Appends byte, escaped where it must be.
  void Put(std::vector<uint8_t>& out, uint8_t byte) {
    if (kMustEscape[byte] || ((byte & 0x7F) == '\r' && (last_ & 0x7F) == '@')) {
      out.push_back(kZdle);
      byte ^= 0x40;
    }
    out.push_back(byte);
    last_ = byte;
  }
  void PutAll(std::vector<uint8_t>& out, const uint8_t* data, size_t length);
  // Appends a byte that is never escaped (framing).
  void PutRaw(std::vector<uint8_t>& out, uint8_t byte) {
    out.push_back(byte);
    last_ = byte;
  }
  // Notes a byte appended without the escaper.
  void Wrote(uint8_t byte) { last_ = byte; }
  uint8_t last() const { return last_; }

 private:
  static const std::array<bool, 256> kMustEscape;
  uint8_t last_ = 0;
  std::vector<uint8_t> scratch_;  // PutAll's working room
};

// "**" ZDLE "B", type, P0..P3 and the CRC-16 as lower-case hex digits, CR 8Ah, and XON unless
// the header is a ZFIN or a ZACK.
void AppendHexHeader(std::vector<uint8_t>& out, Escaper& escaper, const Header& header);
// "*" ZDLE "C" with CRC-32 (complemented, low byte first) or "A" with CRC-16 (high byte first),
// everything after the frame start escaped.
void AppendBinaryHeader(std::vector<uint8_t>& out, Escaper& escaper, const Header& header,
                        bool crc32);
// A data subpacket: the escaped data, ZDLE, the end code, the CRC over data and end code
// escaped; XON after ZCRCW.
void AppendSubpacket(std::vector<uint8_t>& out, Escaper& escaper, const uint8_t* data,
                     size_t length, EndCode end, bool crc32);

}  // namespace comm::zmodem

#endif  // COMM_ZMODEM_FRAME_H_
