#ifndef KIT_FIXED_AMOUNT_H_
#define KIT_FIXED_AMOUNT_H_

#include <string>
#include <string_view>

namespace kit {

class Door;

// A fixed amount (FORCEAMOUNT, normally from the order entry door's hand-off) must be a sum a
// payment can carry: digits with an optional decimal point and cents, from 0.01 to 9999.99.
constexpr double kLowestFixedAmount = 0.01;
constexpr double kHighestFixedAmount = 9999.99;

// The one reading of a FORCEAMOUNT setting, which both the check and the stored amount use:
// the setting without the blanks around it, and why it cannot be paid (empty when it is empty,
// so the caller types the amount, or a valid amount).
struct FixedAmount {
  std::string amount;
  std::string problem;
};
FixedAmount ReadFixedAmount(std::string_view force_amount);

// Why a FORCEAMOUNT setting cannot be paid (ReadFixedAmount's problem).
std::string FixedAmountProblem(std::string_view force_amount);

// Puts FORCEAMOUNT (force_amount) in the form the door stores, or, when it is not a valid
// amount, ends the door before the caller is asked anything: the reason on the console, on
// standard error and in the log, and the exit code of a door that could not start.
void CheckFixedAmount(Door& door, std::string& force_amount);

}  // namespace kit

#endif  // KIT_FIXED_AMOUNT_H_
