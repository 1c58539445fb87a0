#include "kit/fixed_amount.h"

#include <cctype>
#include <cmath>

#include "kit/door.h"

namespace kit {

namespace {

constexpr int kCentsPerUnit = 100;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Digits, optionally a point and more digits, at least one digit in all; blanks around.
bool IsPlainDecimal(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return false;
  text = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  bool point = false;
  bool digit = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::string FixedAmountProblem(std::string_view force_amount) {
  if (force_amount.empty()) return {};
  std::string problem = "FORCEAMOUNT " + std::string(force_amount) +
                        " is not an amount from 0.01 to 9999.99: the door cannot take it.";
  if (!IsPlainDecimal(force_amount)) return problem;
  double cents = std::round(std::stod(std::string(force_amount)) * kCentsPerUnit);
  if (cents < kLowestFixedAmount * kCentsPerUnit - 0.5 ||
      cents > kHighestFixedAmount * kCentsPerUnit + 0.5) {
    return problem;
  }
  return {};
}

void CheckFixedAmount(Door& door, std::string_view force_amount) {
  std::string problem = FixedAmountProblem(force_amount);
  if (problem.empty()) return;
  door.Say(problem);
  door.LogLine(problem);
  Halt(door.session_exit_code);
}

}  // namespace kit
