#ifndef PLATFORM_CP437_TEXT_H_
#define PLATFORM_CP437_TEXT_H_

#include <string>
#include <string_view>

namespace platform {

// Converts UTF-8 text to code page 437: ASCII stays, every other character becomes the byte
// whose glyph it is ("?" for one the code page lacks, and for a broken sequence). The doors'
// texts are written in the source as UTF-8 for readability and shown as code page 437.
std::string Utf8ToCp437(std::string_view utf8);

// Code page 437 text for a UTF-8 terminal: bytes 80h-FFh become the UTF-8 of their glyph; the
// bytes below stay as they are, since on a line they are controls (CR, LF, ESC, BS, bell) and
// ANSI sequences, not glyphs.
std::string Cp437TextToUtf8(std::string_view cp437);

}  // namespace platform

#endif  // PLATFORM_CP437_TEXT_H_
