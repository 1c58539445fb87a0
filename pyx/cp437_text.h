#ifndef PYX_CP437_TEXT_H_
#define PYX_CP437_TEXT_H_

#include <string>
#include <string_view>

namespace pyx {

// Texts of the door are written in the source as UTF-8 for readability; the caller and the
// console get code page 437 bytes. Converts UTF-8 to code page 437: ASCII stays, every other
// character becomes the byte whose glyph it is ("?" for one the code page lacks).
std::string Cp437(std::string_view utf8);

}  // namespace pyx

#endif  // PYX_CP437_TEXT_H_
