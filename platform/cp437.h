#ifndef PLATFORM_CP437_H_
#define PLATFORM_CP437_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The glyph the PC shows for a code page 437 byte, as a Unicode code point. The control range
// has glyphs too (01h is a smiling face); 00h shows as a blank.
char16_t Cp437ToUnicode(uint8_t byte);

// The same glyph encoded as UTF-8 (one to three bytes, static storage).
std::string_view Cp437ToUtf8(uint8_t byte);

// The byte of 80h-FFh whose glyph is code_point (typed text from a UTF-8 terminal); none for
// characters code page 437 lacks.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

}  // namespace platform

#endif  // PLATFORM_CP437_H_
