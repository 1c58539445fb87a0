#include "pyx/check_picture.h"

#include <array>
#include <string>
#include <string_view>

#include "kit/door.h"
#include "kit/input.h"
#include "kit/output.h"
#include "platform/cp437_text.h"

namespace pyx {

namespace {

// The empty check, each line sent with a line end; box characters are code page 437 (written
// here as their UTF-8 look-alikes).
constexpr std::array<std::string_view, 11> kPictureLines = {
    " @30@┌────────────────────────────────────────────────────────────────────────────┐@07@",
    " @30@│ 1. @31@Name:                             @30@5. @31@Ph:    -   -     @30@6. "
    "@31@Check#:        @30@│@07@",
    " @30@│ 2.                                                          @31@Date:          "
    "@30@│@07@",
    " @30@│ 3. @31@Addr:                                                                   "
    "@30@│@07@",
    " @30@│ 4. @31@City:                                State:    Zip:       ┌─ Amount: ─┐ "
    "@30@│@07@",
    " @30@│                                                           @30@8. @31@│           │ "
    "@30@│@07@",
    " @30@│    @31@Pay To                                                    └───────────┘ "
    "@30@│@07@",
    " @30@│    @31@The Order Of:                                                           "
    "@30@│@07@",
    " @30@│                                                                            │@07@",
    " @30@│ 7. @31@│:         │:                   ║▀                                      "
    "@30@│@07@",
    " @30@└────────────────────────────────────────────────────────────────────────────┘@07@",
};

constexpr std::string_view kPictureColors = "@30@";
constexpr std::string_view kAnswerColors = "@3F@";
constexpr std::string_view kPlainColors = "@0F@";

constexpr size_t kAccountNumberColumns = 18;
constexpr size_t kAmountColumns = 7;

std::string RightAligned(const std::string& text, size_t columns) {
  return text.size() >= columns ? text : std::string(columns - text.size(), ' ') + text;
}

void SendAt(kit::Door& door, kit::ScreenPosition at, std::string_view text) {
  kit::MoveCursor(door, at.x, at.y);
  kit::SendText(door, text);
}

// The listing's box around its title.
constexpr std::array<std::string_view, 3> kListingTitle = {
    "    ┌──────────────────┐",
    "    │ Transaction Data │",
    "    └──────────────────┘",
};

// One line of the listing: its label and the answer behind it.
struct ListingLine {
  std::string_view label;
  std::string answer;
};

}  // namespace

void DrawCheckPicture(kit::Door& door, const CheckTransaction& check) {
  kit::SendText(door, "@CLS@");
  for (std::string_view line : kPictureLines) kit::SendLine(door, platform::Utf8ToCp437(line));
  kit::SendLine(door);
  kit::SendText(door, kPictureColors);
  SendAt(door, kPayeePos, check.payee);
  kit::MoveCursor(door, 1, kQuestionRow);
}

void FillCheckPicture(kit::Door& door, const CheckTransaction& check) {
  bool business = check.IsBusiness();
  kit::SendText(door, kAnswerColors);
  SendAt(door, kName1Pos, business ? check.business_name : check.account_name1);
  SendAt(door, kName2Pos, business ? check.account_name1 : check.account_name2);
  SendAt(door, kAddressPos, check.address);
  SendAt(door, kCityPos, check.city);
  SendAt(door, kStatePos, check.state);
  SendAt(door, kZipPos, check.zip);
  SendAt(door, kCheckDatePos, check.check_date);
  SendAt(door, kCheckNumberPos, check.check_number);
  SendAt(door, kRoutingNumberPos, check.routing_number);
  SendAt(door, kAccountNumberPos, RightAligned(check.account_number, kAccountNumberColumns));
  if (!check.phone.empty()) SendAt(door, kPhonePos, kit::PhoneShown(check.phone));
  kit::SendText(door, kPictureColors);
  SendAt(door, kDollarPos, "$" + RightAligned(check.amount, kAmountColumns));
  kit::SendText(door, kPlainColors);
  kit::MoveCursor(door, 1, kQuestionRow);
}

void ShowTransactionData(kit::Door& door, const CheckTransaction& check) {
  for (std::string_view line : kListingTitle) kit::SendLine(door, platform::Utf8ToCp437(line));
  bool business = check.IsBusiness();
  const ListingLine lines[] = {
      {business ? " 1. Business Name  : " : " 1. Account Name 1 : ",
       business ? check.business_name : check.account_name1},
      {business ? " 2. Signer's Name  : " : " 2. Account Name 2 : ",
       business ? check.account_name1 : check.account_name2},
      {" 3. Address        : ", check.address},
      {" 4. City           : ", check.city},
      {"    State          : ", check.state},
      {"    Zipcode        : ", check.zip},
      {"    Check Date     : ", check.check_date},
      {" 5. Daytime Phone  : ", kit::PhoneShown(check.phone)},
      {" 6. Check Number   : ", check.check_number},
      {" 7. Routing Number : ", check.routing_number},
      {"    Account Number : ", check.account_number},
      {" 8. Check Amount   : $", check.amount},
  };
  for (const ListingLine& line : lines) kit::SendLine(door, std::string(line.label) + line.answer);
  kit::SendLine(door);
}

}  // namespace pyx
