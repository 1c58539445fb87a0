#ifndef MRK_RECEIPT_H_
#define MRK_RECEIPT_H_

#include <string>
#include <string_view>

#include "mrk/cart.h"
#include "mrk/customer_account.h"
#include "mrk/order_config.h"
#include "platform/clock.h"

namespace mrk {

// The width of the receipt's and the cart screen's rows.
constexpr size_t kReceiptWidth = 79;
// Where "Date: " and "Time: " start on the customer lines.
constexpr size_t kCustomerColumn = 60;

// "MM/DD/YY" and "HH:MM:SS".
std::string ShortDate(const platform::DateTime& t);
std::string ClockTime(const platform::DateTime& t);
// City, state, ZIP and, for Canada and Mexico, the country.
std::string CityLine(const CustomerAccount& account);
// "$" and the total right-aligned in 11.
std::string DollarTotal(double total);

// The sales receipt of a checkout, lines ending in CR LF, as RECEIPT.<node> and SALESLOG.<node>
// receive it.
std::string SalesReceipt(const OrderConfig& config, const CustomerAccount& account,
                         std::string_view user_name, const Cart& cart,
                         const platform::DateTime& now);

}  // namespace mrk

#endif  // MRK_RECEIPT_H_
