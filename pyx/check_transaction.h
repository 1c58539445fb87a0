#ifndef PYX_CHECK_TRANSACTION_H_
#define PYX_CHECK_TRANSACTION_H_

#include <cstddef>
#include <string>

#include "platform/clock.h"

namespace pyx {

// Widths of the answers that no question edits.
constexpr size_t kAuthorizedByWidth = 40;
constexpr size_t kPayeeWidth = 40;

// The caller's answers for one check. Each text holds at most the width named beside it.
struct CheckTransaction {
  std::string account_type;    // "C" personal check, "B" business check (1)
  std::string business_name;   // 27
  std::string account_name1;   // 27: account name 1, or the signer's name of a business check
  std::string account_name2;   // 40, optional
  std::string address;         // 40
  std::string city;            // 30
  std::string state;           // 2
  std::string zip;             // 5
  std::string phone;           // 10, digits only
  std::string check_number;    // 6
  std::string routing_number;  // 9
  std::string account_number;  // 18
  std::string amount;          // 7, formatted with two decimals
  std::string licence_number;  // 28
  std::string ssn_number;      // 9
  std::string authorized_by;   // 40: the caller's name in capitals
  std::string check_date;      // 8: MM/DD/YY
  std::string payee;           // 40

  bool IsBusiness() const { return account_type == kBusinessCheck; }

  static constexpr const char* kPersonalCheck = "C";
  static constexpr const char* kBusinessCheck = "B";
};

// The answers a question of the door edits.
enum class CheckField {
  kBusinessName,
  kAccountName1,
  kAccountName2,
  kAddress,
  kCity,
  kState,
  kZip,
  kPhone,
  kCheckNumber,
  kRoutingNumber,
  kAccountNumber,
  kAmount,
  kLicenceNumber,
  kSsnNumber,
};

// The most characters an answer holds.
size_t FieldWidth(CheckField field);

// The member of the transaction that holds an answer.
std::string& AnswerOf(CheckTransaction& check, CheckField field);
const std::string& AnswerOf(const CheckTransaction& check, CheckField field);

// A date as MM/DD/YY, the form of the check date.
std::string CheckDateText(const platform::DateTime& when);

}  // namespace pyx

#endif  // PYX_CHECK_TRANSACTION_H_
