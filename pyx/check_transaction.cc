#include "pyx/check_transaction.h"

#include <array>
#include <cstdio>

namespace pyx {

namespace {

struct AnswerSlot {
  CheckField field;
  std::string CheckTransaction::*member;
  size_t width;
};

constexpr std::array<AnswerSlot, 14> kAnswerSlots = {{
    {CheckField::kBusinessName, &CheckTransaction::business_name, 27},
    {CheckField::kAccountName1, &CheckTransaction::account_name1, 27},
    {CheckField::kAccountName2, &CheckTransaction::account_name2, 40},
    {CheckField::kAddress, &CheckTransaction::address, 40},
    {CheckField::kCity, &CheckTransaction::city, 30},
    {CheckField::kState, &CheckTransaction::state, 2},
    {CheckField::kZip, &CheckTransaction::zip, 5},
    {CheckField::kPhone, &CheckTransaction::phone, 10},
    {CheckField::kCheckNumber, &CheckTransaction::check_number, 6},
    {CheckField::kRoutingNumber, &CheckTransaction::routing_number, 9},
    {CheckField::kAccountNumber, &CheckTransaction::account_number, 18},
    {CheckField::kAmount, &CheckTransaction::amount, 7},
    {CheckField::kLicenceNumber, &CheckTransaction::licence_number, 28},
    {CheckField::kSsnNumber, &CheckTransaction::ssn_number, 9},
}};

constexpr bool SlotsInFieldOrder() {
  for (size_t i = 0; i < kAnswerSlots.size(); ++i) {
    if (static_cast<size_t>(kAnswerSlots[i].field) != i) return false;
  }
  return true;
}
static_assert(SlotsInFieldOrder(), "kAnswerSlots is indexed by CheckField");

const AnswerSlot& SlotOf(CheckField field) { return kAnswerSlots[static_cast<size_t>(field)]; }

}  // namespace

size_t FieldWidth(CheckField field) { return SlotOf(field).width; }

std::string& AnswerOf(CheckTransaction& check, CheckField field) {
  return check.*(SlotOf(field).member);
}

const std::string& AnswerOf(const CheckTransaction& check, CheckField field) {
  return check.*(SlotOf(field).member);
}

std::string CheckDateText(const platform::DateTime& when) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", when.month % 100, when.day % 100,
                when.year % 100);
  return text;
}

}  // namespace pyx
