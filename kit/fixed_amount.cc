/*
 * Reads a fixed amount from its setting and decides whether it can be paid. FixedAmountProblem and
 * CheckFixedAmount both go through ReadFixedAmount; CheckFixedAmount then stores the trimmed text
 * or ends the door.
 */
#include "kit/fixed_amount.h"

#include <cmath>

#include "kit/door.h"
#include "platform/letter_case.h"

namespace kit {

namespace {

constexpr int kCentsPerUnit = 100;

using platform::IsDigit;

// The text without the blanks around it.
std::string_view WithoutBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Digits, optionally a point and more digits, at least one digit in all.
bool IsPlainDecimal(std::string_view text) {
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

FixedAmount ReadFixedAmount(std::string_view force_amount) {
  FixedAmount read{std::string(WithoutBlanks(force_amount)), {}};
  // Tests the untrimmed setting: "" passes as not set, while " " goes on and fails for want of a
  // digit.
  if (force_amount.empty()) return read;
  std::string problem = "FORCEAMOUNT " + std::string(force_amount) +
                        " is not an amount from 0.01 to 9999.99: the door cannot take it.";
  // Must come before std::stod, which throws on "ABC" and would accept "1E308" or "0X10".
  if (!IsPlainDecimal(read.amount)) {
    read.problem = problem;
    return read;
  }
  // Whole cents keep binary fractions out of the comparison: "0.004" gives 0.4, rounds to 0 and
  // falls below the lower bound of 0.5.
  double cents = std::round(std::stod(read.amount) * kCentsPerUnit);
  if (cents < kLowestFixedAmount * kCentsPerUnit - 0.5 ||
      cents > kHighestFixedAmount * kCentsPerUnit + 0.5) {
    read.problem = problem;
  }
  return read;
}

std::string FixedAmountProblem(std::string_view force_amount) {
  return ReadFixedAmount(force_amount).problem;
}

void CheckFixedAmount(Door& door, std::string& force_amount) {
  FixedAmount read = ReadFixedAmount(force_amount);
  if (read.problem.empty()) {
    force_amount = read.amount;
    return;
  }
  door.ReportFailure(read.problem);
  Halt(door.session_exit_code());
}

}  // namespace kit
