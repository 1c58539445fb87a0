/*
 * Searches, trims and converts short texts without throwing on bad input: a failed search gives
 * npos and a failed conversion 0, which callers cannot tell from a real 0. Both parsers check the
 * form of the whole text themselves before a value is returned.
 */
#include "kit/text.h"

#include <cstdlib>

namespace kit {

namespace {
using platform::IsDigit;
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

size_t FindMarker(std::string_view text, std::string_view marker) {
  if (marker.empty() || marker.size() > text.size()) return std::string_view::npos;
  // The last place where the marker still fits, which keeps text[at + k] in range.
  size_t last = text.size() - marker.size();
  for (size_t at = text.find(marker[0]); at != std::string_view::npos && at <= last;
       at = text.find(marker[0], at + 1)) {
    size_t k = 1;
    while (k < marker.size()) {
      // Just the text is upper-cased, so a lower-case letter in the marker would never match. The
      // first character was compared as it stands.
      if (platform::Upper(text[at + k]) != marker[k]) break;
      ++k;
    }
    if (k == marker.size()) return at;
  }
  return std::string_view::npos;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Cut(std::string_view s, size_t max) { return std::string(s.substr(0, max)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

int32_t ParseInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return 0;
  if (s[i] == '$') {
    ++i;
    // Eight digits fill 32 bits, so the value cannot overflow; "$FFFFFFFF" comes out as -1.
    if (i >= s.size() || s.size() - i > 8) return 0;
    uint32_t value = 0;
    for (; i < s.size(); ++i) {
      int h = HexValue(s[i]);
      if (h < 0) return 0;
      value = value * 16 + static_cast<uint32_t>(h);
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
  }
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return 0;
    value = value * 10 + (s[i] - '0');
    // Stops long input before it overflows. 2147483648 passes here because "-2147483648" is valid;
    // without the minus it is refused below.
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

double ParseReal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." pass and "." does
  // not.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return 0;
  }
  if (i != s.size()) return 0;
  // The scan above comes first because strtod alone would also take "inf", hexadecimal or trailing
  // text.
  return std::strtod(std::string(s.substr(start)).c_str(), nullptr);
}

}  // namespace kit
