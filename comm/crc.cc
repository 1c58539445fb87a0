/*
 * Computes a 16-bit and a 32-bit CRC from tables built at compile time. The single-byte updates
 * define each step; Crc16 repeats its update, while Crc32 takes eight bytes per round and leaves
 * the tail to the single-byte update. The register is passed in and returned and nothing else is
 * kept, so a block may be fed in pieces.
 */
#include "comm/crc.h"

#include <array>

namespace comm {
namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;
constexpr uint32_t kCrc32Polynomial = 0xEDB88320;

// The index byte enters at the top and bits leave from the top. Entry 1 starts as 0100h, reaches
// 8000h after seven shifts, and the eighth gives 1021h.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ kCrc16Polynomial)
                           : static_cast<uint16_t>(crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

// Mirror image of the 16-bit table: bits leave at the bottom. Entry 80h becomes 1 after seven
// shifts, then EDB88320h.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kCrc32Polynomial : crc >> 1;
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

// For eight bytes at a time: table k is the register's change from a byte followed by k zero
// bytes, so the eight lookups of a word combine into one step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<uint32_t, 256>, 8> slices{};
  slices[0] = kCrc32Table;
  // Each slice feeds one more zero byte into the slice before it, so k has to rise.
  for (int k = 1; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) {
      uint32_t previous = slices[k - 1][i];
      slices[k][i] = kCrc32Table[previous & 0xFF] ^ (previous >> 8);
    }
  }
  return slices;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kCrc32Slices = MakeCrc32Slices();
constexpr size_t kSliceBytes = 8;

uint32_t LittleEndianWord(const uint8_t* p) {
  // The top byte is widened first, as shifting it by 24 as an int could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t Crc16(const uint8_t* data, size_t length, uint16_t crc) {
  for (size_t i = 0; i < length; ++i) crc = UpdateCrc16(crc, data[i]);
  return crc;
}

uint32_t UpdateCrc32(uint32_t crc, uint8_t byte) {
  return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The register is four bytes wide, so it is folded into the first word only. The first byte has
// seven more after it and uses table 7; the last uses table 0. With 20 bytes, two rounds leave 4
// for the final loop.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  const auto& t = kCrc32Slices;
  for (; length >= kSliceBytes; length -= kSliceBytes, data += kSliceBytes) {
    uint32_t low = crc ^ LittleEndianWord(data);
    uint32_t high = LittleEndianWord(data + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
          t[0][high >> 24];
  }
  for (size_t i = 0; i < length; ++i) crc = UpdateCrc32(crc, data[i]);
  return crc;
}

}  // namespace comm
