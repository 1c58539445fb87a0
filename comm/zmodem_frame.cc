#include "comm/zmodem_frame.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "comm/crc.h"

namespace comm::zmodem {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr uint8_t kHexLineEnd[] = {'\r', 0x8A};

constexpr std::array<bool, 256> MakeEscapeTable() {
  std::array<bool, 256> table{};
  for (uint8_t byte : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}) table[byte] = true;
  return table;
}

// The bytes that are or may be escaped: those always escaped and CR (escaped after "@").
constexpr std::array<bool, 256> MakeMayEscapeTable() {
  std::array<bool, 256> table = MakeEscapeTable();
  table['\r'] = table['\r' | 0x80] = true;
  return table;
}
constexpr std::array<bool, 256> kMayEscape = MakeMayEscapeTable();

// Sixteen bytes at a time, looked at side by side.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
constexpr size_t kBlock = sizeof(Bytes16);
static_assert(std::endian::native == std::endian::little, "hit bytes are counted from the low end");

// How many of the kBlock bytes at p come before the first that may need escaping (ZDLE, XON,
// XOFF, DLE or CR, with or without the top bit); kBlock when none does.
size_t CleanPrefix(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, kBlock);
  v &= 0x7F;
  auto hits = (v == 0x10) | (v == 0x11) | (v == 0x13) | (v == 0x18) | (v == '\r');
  uint64_t halves[2];
  static_assert(sizeof(hits) == sizeof(halves));
  std::memcpy(halves, &hits, sizeof(halves));
  if (halves[0] != 0) return std::countr_zero(halves[0]) / 8;
  if (halves[1] != 0) return 8 + std::countr_zero(halves[1]) / 8;
  return kBlock;
}

void AppendHexByte(std::vector<uint8_t>& out, uint8_t byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

// The check of a binary header or subpacket, escaped.
void AppendCrc16(std::vector<uint8_t>& out, Escaper& escaper, uint16_t crc) {
  escaper.Put(out, static_cast<uint8_t>(crc >> 8));
  escaper.Put(out, static_cast<uint8_t>(crc));
}
void AppendCrc32(std::vector<uint8_t>& out, Escaper& escaper, uint32_t crc) {
  crc = ~crc;
  for (int i = 0; i < 4; ++i) escaper.Put(out, static_cast<uint8_t>(crc >> (8 * i)));
}

}  // namespace

const std::array<bool, 256> Escaper::kMustEscape = MakeEscapeTable();

Header Header::WithPosition(uint8_t type, uint32_t position) {
  Header header;
  header.type = type;
  for (int i = 0; i < 4; ++i) header.data[i] = static_cast<uint8_t>(position >> (8 * i));
  return header;
}

uint32_t Header::Position() const {
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

void Escaper::PutAll(std::vector<uint8_t>& out, const uint8_t* data, size_t length) {
  // Escaped into the escaper's own buffer, kept from call to call so that it is neither
  // allocated nor cleared each time, then appended at once. Its room takes every byte escaped
  // and a whole block copied past the last.
  size_t room = 2 * length + kBlock;
  if (scratch_.size() < room) scratch_.resize(room);
  uint8_t* const begin = scratch_.data();
  uint8_t* to = begin;
  const uint8_t* const end = data + length;
  while (data < end) {
    if (static_cast<size_t>(end - data) >= kBlock) {
      // Copied whole; only the bytes before the first that may be escaped are kept.
      size_t clean = CleanPrefix(data);
      std::memcpy(to, data, kBlock);
      to += clean;
      data += clean;
      if (clean == kBlock) continue;
    }
    uint8_t byte = *data++;
    if (kMayEscape[byte]) {
      uint8_t last = to > begin ? to[-1] : last_;
      if (kMustEscape[byte] || (last & 0x7F) == '@') {
        *to++ = kZdle;
        byte ^= 0x40;
      }
    }
    *to++ = byte;
  }
  if (to > begin) last_ = to[-1];
  out.insert(out.end(), begin, to);
}

void AppendHexHeader(std::vector<uint8_t>& out, Escaper& escaper, const Header& header) {
  out.insert(out.end(), {kZpad, kZpad, kZdle, kZhex});
  uint16_t crc = UpdateCrc16(0, header.type);
  AppendHexByte(out, header.type);
  for (uint8_t byte : header.data) {
    crc = UpdateCrc16(crc, byte);
    AppendHexByte(out, byte);
  }
  AppendHexByte(out, static_cast<uint8_t>(crc >> 8));
  AppendHexByte(out, static_cast<uint8_t>(crc));
  out.insert(out.end(), std::begin(kHexLineEnd), std::end(kHexLineEnd));
  if (header.type != kZfin && header.type != kZack) out.push_back(kXon);
  escaper.Wrote(out.back());
}

void AppendBinaryHeader(std::vector<uint8_t>& out, Escaper& escaper, const Header& header,
                        bool crc32) {
  out.insert(out.end(), {kZpad, kZdle});
  escaper.PutRaw(out, crc32 ? kZbin32 : kZbin);
  escaper.Put(out, header.type);
  for (uint8_t byte : header.data) escaper.Put(out, byte);
  if (crc32) {
    uint32_t crc = UpdateCrc32(kCrc32Start, header.type);
    for (uint8_t byte : header.data) crc = UpdateCrc32(crc, byte);
    AppendCrc32(out, escaper, crc);
  } else {
    uint16_t crc = UpdateCrc16(0, header.type);
    for (uint8_t byte : header.data) crc = UpdateCrc16(crc, byte);
    AppendCrc16(out, escaper, crc);
  }
}

void AppendSubpacket(std::vector<uint8_t>& out, Escaper& escaper, const uint8_t* data,
                     size_t length, EndCode end, bool crc32) {
  escaper.PutAll(out, data, length);
  out.push_back(kZdle);
  escaper.PutRaw(out, end);
  if (crc32) {
    AppendCrc32(out, escaper, UpdateCrc32(Crc32(data, length), end));
  } else {
    AppendCrc16(out, escaper, UpdateCrc16(Crc16(data, length), end));
  }
  if (end == kZcrcw) escaper.PutRaw(out, kXon);
}

}  // namespace comm::zmodem
