#ifndef KIT_TEXT_H_
#define KIT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/letter_case.h"

namespace kit {

// Text helpers shared by the doors. Texts are bytes of code page 437; only A-Z and a-z change
// letter case.
using platform::UpperCase;
std::string LowerCase(std::string_view s);
// Where a marker ("@" and upper-case text, e.g. "@CLS@") first stands in text in any letter
// case; npos when it is nowhere. Looks only where an "@" is, with no upper-cased copy.
size_t FindMarker(std::string_view text, std::string_view marker);
// The first max characters of s.
std::string Cut(std::string_view s, size_t max);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Text-to-number conversion of the whole text: optional leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits. Anything else (trailing blanks included), or a
// value outside 32 bits, gives 0.
int32_t ParseInteger(std::string_view s);
// A real number in the usual decimal forms (optional leading blanks, sign, digits, a decimal
// point, an exponent); anything else gives 0.
double ParseReal(std::string_view s);

}  // namespace kit

#endif  // KIT_TEXT_H_
