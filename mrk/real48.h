#ifndef MRK_REAL48_H_
#define MRK_REAL48_H_

#include <array>
#include <cstdint>

namespace mrk {

// The 6-byte floating-point number of the catalog file.
// Byte 0 is the exponent e (bias 129; e = 0 means the value 0). Bytes 1 to 5 hold a 39-bit
// fraction f, least significant byte first: all bits of bytes 1 to 4 and the low 7 bits of
// byte 5. The top bit of byte 5 is the sign s. Value: (-1)^s * 2^(e-129) * (1 + f/2^39).
// Example: 100.0 is 87 00 00 00 00 48.
struct Real48 {
  static constexpr int kSize = 6;
  std::array<uint8_t, kSize> bytes{};

  // Every Real48 is exactly a double (39-bit fraction, exponent within range).
  double ToDouble() const;
  // The nearest Real48 (ties to even). Zero, values too small for the format and NaN give 0;
  // values too large give the largest number of the sign.
  static Real48 FromDouble(double value);

  bool operator==(const Real48&) const = default;
};

}  // namespace mrk

#endif  // MRK_REAL48_H_
