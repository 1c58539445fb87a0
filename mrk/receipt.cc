/*
 * Builds the sales receipt of a checkout as one text. SalesReceipt gathers the rows from top to
 * bottom in a vector: heading, shop, customer, cart lines and total. It then joins them, ending
 * each with the DOS line end. The small formatters supply the date, time, city and total fields of
 * those rows.
 */
#include "mrk/receipt.h"

#include <cstdio>
#include <vector>

#include "platform/files.h"

namespace mrk {

namespace {

constexpr std::string_view kReceiptHead = "==[ Sales Receipt ]";
constexpr size_t kCartBarWidth = 45;
constexpr size_t kTotalIndent = 61;
constexpr size_t kTotalWidth = 11;

// The remainder by 100 keeps two digits of each number, which turns a year such as 1996 into 96.
std::string TwoDigitsEach(int a, int b, int c, char separator) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a % 100, separator, b % 100, separator,
                c % 100);
  return text;
}

// Works on its own copy, so a padded field can be used inside a larger expression.
std::string PaddedTo(std::string text, size_t column) {
  PadTo(text, column);
  return text;
}

}  // namespace

std::string ShortDate(const platform::DateTime& t) {
  return TwoDigitsEach(t.month, t.day, t.year, '/');
}

std::string ClockTime(const platform::DateTime& t) {
  return TwoDigitsEach(t.hour, t.minute, t.second, ':');
}

std::string CityLine(const CustomerAccount& account) {
  return account.city + ", " + account.state + " " + account.zip + CountrySuffix(account);
}

std::string DollarTotal(double total) {
  return "$" + RightAligned(FormatAmount(total), kTotalWidth);
}

std::string SalesReceipt(const OrderConfig& config, const CustomerAccount& account,
                         std::string_view user_name, const Cart& cart,
                         const platform::DateTime& now) {
  std::vector<std::string> lines;
  // The heading has 19 characters, so 60 equals signs fill the row to 79. A heading longer than
  // kReceiptWidth would make the unsigned difference wrap around.
  lines.push_back(PaddedTo(std::string(kReceiptHead), 0) +
                  std::string(kReceiptWidth - kReceiptHead.size(), '='));
  lines.push_back(config.mrk_title);
  for (const std::string& address : config.mrk_address) {
    if (!address.empty()) lines.push_back(address);
  }
  lines.push_back(std::string(kReceiptWidth, '-'));
  lines.push_back(
      PaddedTo(account.name + " (BBS: " + std::string(user_name) + ")", kCustomerColumn) +
      "Date: " + ShortDate(now));
  lines.push_back(PaddedTo(account.address1, kCustomerColumn) + "Time: " + ClockTime(now));
  if (!account.address2.empty()) lines.push_back(account.address2);
  lines.push_back(CityLine(account));
  lines.push_back(account.phone);
  lines.push_back(DoubleLine(kCartBarWidth) + CartHeader());
  for (uint16_t n = 1; n < cart.next_line(); ++n) {
    if (cart.Line(n).active) lines.push_back(CartRow(n, cart.Line(n)));
  }
  lines.push_back(DoubleLine(kReceiptWidth));
  lines.push_back(std::string(kTotalIndent, ' ') + "Total: " + DollarTotal(cart.Total()));
  // The empty entry becomes a bare line end, a blank row after the total.
  lines.push_back({});
  std::string text;
  for (const std::string& line : lines) text += line + std::string(platform::kDosLineEnd);
  return text;
}

}  // namespace mrk
