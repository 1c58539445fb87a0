#include "pyx/cp437_text.h"

#include "platform/cp437.h"

namespace pyx {

namespace {

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string Cp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    size_t length = SequenceLength(lead);
    if (length == 1) {
      out += utf8[i++];
      continue;
    }
    if (length == 0 || i + length > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    char32_t code_point = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    std::optional<uint8_t> byte = platform::UnicodeToCp437(code_point);
    out += byte ? static_cast<char>(*byte) : '?';
    i += length;
  }
  return out;
}

}  // namespace pyx
