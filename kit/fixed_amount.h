#ifndef KIT_FIXED_AMOUNT_H_
#define KIT_FIXED_AMOUNT_H_

#include <string>
#include <string_view>

namespace kit {

struct Door;

// A fixed amount (FORCEAMOUNT, normally from the order entry door's hand-off) must be a sum a
// payment can carry: digits with an optional decimal point and cents, from 0.01 to 9999.99.
constexpr double kLowestFixedAmount = 0.01;
constexpr double kHighestFixedAmount = 9999.99;

// Why a FORCEAMOUNT setting cannot be paid; empty when it is empty (the caller types the amount)
// or a valid amount.
std::string FixedAmountProblem(std::string_view force_amount);

// Ends the door before the caller is asked anything when FORCEAMOUNT (force_amount) is not a
// valid amount: the reason on the console and in the log, and the normal way out with the
// session exit code.
void CheckFixedAmount(Door& door, std::string_view force_amount);

}  // namespace kit

#endif  // KIT_FIXED_AMOUNT_H_
