#ifndef PLATFORM_LETTER_CASE_H_
#define PLATFORM_LETTER_CASE_H_

// Digits and letter case of the programs' texts, which are bytes of code page 437: only A-Z
// and a-z change case (the accented letters above 7Fh keep theirs), whatever the host's locale
// says. Every layer tests digits and upper-cases through these.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The capital of a-z; every other byte as it is.
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with a-z in capitals.
std::string UpperCase(std::string_view s);
// The texts are the same but for the letter case of a-z.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform

#endif  // PLATFORM_LETTER_CASE_H_
