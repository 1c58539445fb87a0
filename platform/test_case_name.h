#ifndef PLATFORM_TEST_CASE_NAME_H_
#define PLATFORM_TEST_CASE_NAME_H_

#include <cctype>
#include <string>
#include <string_view>

namespace platform::test_case {

// A parameterised test case's name made from a text of the case: letters and digits are kept,
// every run of other characters becomes one "_" (test names allow nothing else); an empty
// text is "Empty".
inline std::string CaseName(std::string_view text) {
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "Empty" : name;
}

// value in width hexadecimal digits, capitals, as "0C": for names and printed cases.
inline std::string Hex(unsigned value, int width = 2) {
  std::string digits(width, '0');
  for (int i = width - 1; i >= 0 && value != 0; --i, value >>= 4)
    digits[i] = "0123456789ABCDEF"[value & 15];
  return digits;
}

// A line's rate and format, as "2400_8N1".
inline std::string LineFormat(long baud, int data_bits, char parity, int stop_bits) {
  return std::to_string(baud) + "_" + std::to_string(data_bits) + parity +
         std::to_string(stop_bits);
}

}  // namespace platform::test_case

#endif  // PLATFORM_TEST_CASE_NAME_H_
