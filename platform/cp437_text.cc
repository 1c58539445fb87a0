/*
 * Converts text between UTF-8 and code page 437, passing bytes below 80h through unchanged both
 * ways and using the glyph table for the rest.
 */
#include "platform/cp437_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace platform {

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

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    size_t length = SequenceLength(lead);
    if (length == 1) {
      out += utf8[i++];
      continue;
    }
    // Only the lead byte is consumed, so decoding resumes at the very next byte: "a" followed by a
    // lone C3h gives "a?".
    if (length == 0 || i + length > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    // Keeps the lead byte's payload: five bits for length 2, four for 3, three for 4. C3h 87h
    // gives 3, then 3 * 64 + 7 = C7h.
    char32_t code_point = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    std::optional<uint8_t> byte = UnicodeToCp437(code_point);
    out += byte ? static_cast<char>(*byte) : '?';
    i += length;
  }
  return out;
}

std::string Cp437TextToUtf8(std::string_view cp437) {
  std::string out;
  // A lower bound, since a glyph byte can grow to two or three bytes.
  out.reserve(cp437.size());
  for (char c : cp437) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += Cp437ToUtf8(byte);
    }
  }
  return out;
}

}  // namespace platform
