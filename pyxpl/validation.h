#ifndef PYXPL_VALIDATION_H_
#define PYXPL_VALIDATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "pyxpl/debit_transaction.h"

namespace kit {
class Door;
}

namespace pyxpl {

// The answer being typed and how long it may grow.
struct AnswerBuffer {
  std::string text;
  uint8_t max = 0;
};

// What the checking-or-savings buffer holds before a choice is made.
constexpr char kNoChoice = '\0';

// Applies one key to the buffer under the step's kind of answer, echoing to the caller. Enter
// and Escape are the flow's; other keys the kind does not take are ignored.
void EditAnswer(kit::Door& door, State step, AnswerBuffer& buffer, uint8_t key);

// The judgement of a whole answer. An empty message on a rejection means the bell only.
struct Verdict {
  bool accepted = false;
  std::string message;
};
Verdict CheckAnswer(State step, const AnswerBuffer& buffer);

// Copies an accepted answer into its field in the stored form.
void StoreAnswer(State step, const AnswerBuffer& buffer, DebitTransaction& debit);

// The ABA check-digit test: the weights 3, 7, 1 over nine characters give a multiple of ten.
bool CheckRoutingNumber(std::string_view text);

std::string StripDashes(std::string_view text);
// NNN-NN-NNNN and NNN-NNN-NNNN from the stored digits.
std::string FormatSsnForShow(std::string_view digits);
std::string FormatPhoneForShow(std::string_view digits);

// A decimal number in full (blanks, a sign, digits, a point and digits); anything else is 0.
double ReadDecimal(std::string_view text);
// The number with two decimals in at least four characters (5 gives 5.00, .5 gives 0.50).
std::string DecimalText(double value);

}  // namespace pyxpl

#endif  // PYXPL_VALIDATION_H_
