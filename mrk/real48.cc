#include "mrk/real48.h"

#include <cmath>

namespace mrk {

namespace {

constexpr int kBias = 129;
constexpr int kFractionBits = 39;
constexpr uint64_t kHiddenBit = uint64_t{1} << kFractionBits;
constexpr uint64_t kFractionMask = kHiddenBit - 1;
constexpr uint8_t kSignBit = 0x80;
constexpr int kMaxExponent = 255;

Real48 Pack(bool negative, int exponent, uint64_t fraction) {
  Real48 r;
  r.bytes[0] = static_cast<uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
  if (negative) r.bytes[5] |= kSignBit;
  return r;
}

}  // namespace

double Real48::ToDouble() const {
  int exponent = bytes[0];
  if (exponent == 0) return 0.0;
  uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = fraction << 8 | bytes[i];
  fraction &= kFractionMask;
  double magnitude =
      std::ldexp(static_cast<double>(kHiddenBit | fraction), exponent - kBias - kFractionBits);
  return (bytes[5] & kSignBit) ? -magnitude : magnitude;
}

Real48 Real48::FromDouble(double value) {
  if (value == 0.0 || std::isnan(value)) return Real48{};
  bool negative = std::signbit(value);
  double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) return Pack(negative, kMaxExponent, kFractionMask);
  int power = 0;
  double mantissa = std::frexp(magnitude, &power);  // magnitude = mantissa * 2^power, [0.5, 1)
  // frexp gives 1.0 as 0.5 * 2^1, so its exponent is 1 - 1 + 129 = 129.
  int exponent = power - 1 + kBias;
  // The 40 significant bits including the hidden one, rounded to nearest, ties to even.
  auto significand = static_cast<uint64_t>(std::nearbyint(std::ldexp(mantissa, kFractionBits + 1)));
  // Rounding can carry into a 41st bit: the double just under 2.0 becomes 2^40, stored as 2^39
  // with the exponent raised from 129 to 130.
  if (significand == kHiddenBit << 1) {
    significand = kHiddenBit;
    ++exponent;
  }
  // Tested after the carry, which can move a value into or out of range. Too small gives zero; too
  // large gives the largest value of its sign.
  if (exponent < 1) return Real48{};
  if (exponent > kMaxExponent) return Pack(negative, kMaxExponent, kFractionMask);
  return Pack(negative, exponent, significand & kFractionMask);
}

}  // namespace mrk
