/*
 * Lays numbers, dates, names and field values out as the bytes of a table file, and reads numbers
 * back. A number to be stored takes its decimals from FixedPointText and its width from
 * AlignFieldText; NumberFromFieldText reads such text back, checking its form before converting
 * it. The functions share no state, and those that take a pointer rely on the caller for enough
 * bytes.
 */
#include "table/dbf_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/letter_case.h"

namespace table {

bool IsOpenableVersion(uint8_t version) {
  return std::find(kOpenableVersions.begin(), kOpenableVersions.end(), version) !=
         kOpenableVersions.end();
}

// Meaningful only for a version that IsOpenableVersion accepts: any other byte, 0x00 included,
// gives true too.
bool HasMemoFile(uint8_t version) { return version != kVersionPlain; }

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t ReadU32(const uint8_t* p) {
  // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would reach the
  // sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteU16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void WriteU32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void SetHeaderDate(HeaderBytes& header, int year, int month, int day) {
  header[kDateOffset] = static_cast<uint8_t>(year - 1900);
  header[kDateOffset + 1] = static_cast<uint8_t>(month);
  header[kDateOffset + 2] = static_cast<uint8_t>(day);
}

std::string StoredFieldName(std::string_view name) {
  std::string stored(name.substr(0, kFieldNameSize));
  for (char& c : stored) c = platform::Upper(c);
  return stored;
}

namespace {

bool IsRightAligned(char type) {
  return type == kNumberField || type == kFloatField || type == kMemoField;
}

using platform::IsDigit;

// Skips a run of digits from *i; true when there was at least one.
bool SkipDigits(std::string_view text, size_t* i) {
  size_t start = *i;
  while (*i < text.size() && IsDigit(text[*i])) ++*i;
  return *i > start;
}

// True when the whole text is [sign] digits [. digits] [E [sign] digits], with a digit somewhere
// in the mantissa.
bool IsDecimalNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool whole = SkipDigits(text, &i);
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = SkipDigits(text, &i);
  }
  if (!whole && !fraction) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!SkipDigits(text, &i)) return false;
  }
  return i == text.size();
}

}  // namespace

std::string AlignFieldText(char type, std::string_view text, size_t width) {
  if (IsRightAligned(type)) {
    // The last width characters are kept: "1234567.50" in a width of 7 starts at index 3 and
    // becomes "4567.50".
    if (text.size() >= width) return std::string(text.substr(text.size() - width));
    return std::string(width - text.size(), ' ') + std::string(text);
  }
  std::string aligned(text.substr(0, width));
  aligned.resize(width, ' ');
  return aligned;
}

std::string FixedPointText(double value, int decimals) {
  // This call only measures; the second one needs a byte more for the terminating zero, which
  // falls on the string's own.
  int needed = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return text;
}

double NumberFromFieldText(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start);
  // from_chars alone would take "inf" and "nan". The check also guarantees at least one character
  // for front() below.
  if (!IsDecimalNumber(text)) return 0;
  // from_chars accepts a leading minus but no plus.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number in good form can still be out of range for a double, as 1E999 is; it gives 0.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace table
