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
  std::string AccountType;    // "C" personal check, "B" business check (1)
  std::string BusinessName;   // 27
  std::string AccountName1;   // 27: account name 1, or the signer's name of a business check
  std::string AccountName2;   // 40, optional
  std::string Address;        // 40
  std::string City;           // 30
  std::string State;          // 2
  std::string Zip;            // 5
  std::string Phone;          // 10, digits only
  std::string CheckNumber;    // 6
  std::string RoutingNumber;  // 9
  std::string AccountNumber;  // 18
  std::string Amount;         // 7, formatted with two decimals
  std::string LicenceNumber;  // 28
  std::string SsnNumber;      // 9
  std::string AuthorizedBy;   // 40: the caller's name in capitals
  std::string CheckDate;      // 8: MM/DD/YY
  std::string Payee;          // 40

  bool IsBusiness() const { return AccountType == kBusinessCheck; }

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
