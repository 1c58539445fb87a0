#ifndef PLATFORM_BYTE_WORDS_H_
#define PLATFORM_BYTE_WORDS_H_

// Eight bytes looked at at once: the tests the text scans (the console's glyphs, the text
// reader's lines, the telnet line's wire form) share.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

inline constexpr uint64_t kEachByte = 0x0101010101010101;
inline constexpr uint64_t kHighBitOfEachByte = 0x8080808080808080;

// The eight bytes at bytes as one word, the first in the lowest bits.
inline uint64_t LoadWord(const void* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Some byte of word is below limit (at most 80h).
constexpr bool HasByteBelow(uint64_t word, uint8_t limit) {
  return ((word - kEachByte * limit) & ~word & kHighBitOfEachByte) != 0;
}

// The high bit of each byte of word that is zero, and no other bit.
constexpr uint64_t ZeroBytes(uint64_t word) {
  constexpr uint64_t kLowBits = ~kHighBitOfEachByte;
  return ~(((word & kLowBits) + kLowBits) | word | kLowBits);
}

// Where the run of bytes[from, end) that keep takes ends. Every byte at or above limit is
// taken: eight are looked at at once while none of them is below it, and the eight that hold
// one go by keep one at a time.
template <typename Keep>
size_t RunEnd(const char* bytes, size_t from, size_t end, uint8_t limit, Keep keep) {
  size_t k = from;
  while (k < end) {
    while (end - k >= 8 && !HasByteBelow(LoadWord(bytes + k), limit)) k += 8;
    for (size_t group_end = std::min(end, k + 8); k < group_end; ++k) {
      if (!keep(bytes[k])) return k;
    }
  }
  return k;
}

}  // namespace platform

#endif  // PLATFORM_BYTE_WORDS_H_
