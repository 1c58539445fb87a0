#ifndef PYXPL_DEBIT_TRANSACTION_H_
#define PYXPL_DEBIT_TRANSACTION_H_

#include <cstdint>
#include <string>

namespace pyxpl {

// The states of the paperless door, the numbered steps of its questions and screens. Going
// forward or back through the questions adds or subtracts 1, so their order is fixed.
enum class State : uint8_t {
  kNone,
  kWelcome,
  kLeave,
  kRoutingNotice,
  kName,
  kAddress,
  kCity,
  kStateCode,
  kZip,
  kPhone,
  kSsn,
  kBirthDate,
  kBankName,
  kAbaNumber,
  kAccountType,
  kAccountNumber,
  kAmount,
  kFixedAmount,  // the amount fixed by the configuration, shown
  kEditMenu,
  kAuthorization,
  kCompleted,  // the last state
};

constexpr State StatePlus(State state, int n) {
  return static_cast<State>(static_cast<int>(state) + n);
}

// The answers of one debit, as stored; every field is cut to its width.
struct DebitTransaction {
  std::string date;            // MM/DD/YY, the day of writing
  std::string ssn;             // nine digits
  std::string birth_date;      // MM/DD/YY
  std::string name;            // 22
  std::string phone;           // ten digits
  std::string address;         // 28
  std::string city;            // 14
  std::string state;           // 2
  std::string zip;             // 6
  std::string amount;          // two decimals, 8
  std::string account_number;  // 17
  std::string account_type;    // "C" checking or "S" savings
  std::string aba_number;      // 9
  std::string bank_name;       // 28
  std::string merchant_code;   // 8
};

// Field widths.
namespace width {
constexpr size_t kDate = 8;
constexpr size_t kSsn = 9;
constexpr size_t kBirthDate = 8;
constexpr size_t kName = 22;
constexpr size_t kPhone = 10;
constexpr size_t kAddress = 28;
constexpr size_t kCity = 14;
constexpr size_t kState = 2;
constexpr size_t kZip = 6;
constexpr size_t kAmount = 8;
constexpr size_t kAccountNumber = 17;
constexpr size_t kAccountType = 1;
constexpr size_t kAbaNumber = 9;
constexpr size_t kBankName = 28;
constexpr size_t kMerchantCode = 8;
}  // namespace width

}  // namespace pyxpl

#endif  // PYXPL_DEBIT_TRANSACTION_H_
