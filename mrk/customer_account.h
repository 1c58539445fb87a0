#ifndef MRK_CUSTOMER_ACCOUNT_H_
#define MRK_CUSTOMER_ACCOUNT_H_

#include <string>

namespace mrk {

// Countries a customer can pick.
constexpr char kUnitedStates = '1';
constexpr char kCanada = '2';
constexpr char kMexico = '3';

// The customer's details, asked anew in every session and kept in memory only. Answers are
// stored as typed.
struct CustomerAccount {
  std::string name;      // the person authorizing transactions, up to 40
  std::string address1;  // up to 40
  std::string address2;  // up to 40, may be empty
  std::string city;      // up to 40
  std::string state;     // up to 2
  std::string zip;       // up to 6 (5 in the United States)
  std::string phone;     // 123-456-7890
  std::string country;   // "1", "2" or "3"
  bool tax_resident = false;
};

// " Canada", " Mexico" or nothing, after the ZIP of an address line.
std::string CountrySuffix(const CustomerAccount& account);

}  // namespace mrk

#endif  // MRK_CUSTOMER_ACCOUNT_H_
