#include "pyxpl/debit_record.h"

#include <cstdio>
#include <memory>

#include "kit/door.h"
#include "kit/text.h"
#include "platform/files.h"
#include "platform/run_time_error.h"
#include "pyxpl/validation.h"

namespace pyxpl {

namespace {

// ACH transaction codes of a debit.
constexpr std::string_view kCheckingDebitCode = "27";
constexpr std::string_view kSavingsDebitCode = "37";
constexpr std::string_view kSavingsType = "S";

constexpr size_t kShownDigits = 4;
class LineBuilder {
 public:
  void Bare(std::string_view value) { Field(value); }
  void Quoted(std::string_view value) { Field("\"" + std::string(value) + "\""); }
  std::string Finish() { return line_ + std::string(platform::kDosLineEnd); }

 private:
  void Field(std::string_view text) {
    if (!first_) line_ += ',';
    first_ = false;
    line_ += text;
  }
  std::string line_;
  bool first_ = true;
};

void Check(uint16_t error) {
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

std::vector<std::string> LogLines(const kit::Door& door, const DebitTransaction& debit) {
  return {
      "Transaction Completed...",
      debit.Name + " (BBS: " + door.session.UserName + ")",
      debit.Address,
      debit.City + ", " + debit.State + " " + debit.Zip,
      debit.Phone,
      "SSN: " + MaskedNumber(debit.Ssn) + "  Birthdate: " + debit.BirthDate,
      "Bank: " + debit.BankName + " (ABA: " + debit.AbaNumber + ")",
      "Account: " + MaskedNumber(debit.AccountNumber) + " (Type: " + debit.AccountType + ")",
      "Amount: $" + debit.Amount,
  };
}

}  // namespace

std::string DebitDateText(const platform::DateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", date.month % 100, date.day % 100,
                date.year % 100);
  return text;
}

std::string DebitRecordLine(const DebitTransaction& debit) {
  LineBuilder line;
  line.Bare(debit.Date);
  line.Bare(debit.Ssn);
  line.Bare(debit.BirthDate);
  line.Quoted(debit.Name);
  line.Bare(debit.Phone);
  line.Quoted(debit.Address);
  line.Quoted(debit.City);
  line.Quoted(debit.State);
  line.Quoted(debit.Zip);
  line.Quoted("");
  line.Bare(debit.MerchantCode);
  line.Quoted("");
  line.Bare(DecimalText(ReadDecimal(debit.Amount)));
  line.Quoted("");
  line.Bare(debit.AccountNumber);
  line.Quoted("");
  line.Bare(debit.AccountType == kSavingsType ? kSavingsDebitCode : kCheckingDebitCode);
  line.Quoted("");
  line.Quoted(debit.AbaNumber);
  line.Quoted(debit.BankName);
  return line.Finish();
}

// The whole line in one write to the file opened for appending: lines of nodes writing at the
// same time never mix.
void AppendLine(platform::FileSystem& files, std::string_view path, std::string_view line) {
  std::unique_ptr<platform::File> file;
  Check(files.OpenAppend(path, platform::Privacy::kPrivate, &file));
  Check(file->Write(line.data(), line.size()));
}

void WriteDebitTransaction(kit::Door& door, DebitTransaction& debit,
                           std::string_view day_file_name) {
  debit.Date = DebitDateText(door.host.clock->Now());
  AppendLine(*door.host.files, std::string(day_file_name) + std::string(kDebitFileExtension),
             DebitRecordLine(debit));
  for (const std::string& line : LogLines(door, debit)) door.LogLine(line);
  door.SessionExitCode = 1;
}

std::string MaskedNumber(std::string_view number) {
  if (number.size() <= kShownDigits) return std::string(number);
  return std::string(number.size() - kShownDigits, '*') +
         std::string(number.substr(number.size() - kShownDigits));
}

}  // namespace pyxpl
