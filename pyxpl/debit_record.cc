#include "pyxpl/debit_record.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "kit/day_file_gate.h"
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
// DOS "invalid data": a record line whose values would not read back as its fields.
constexpr uint16_t kInvalidData = 13;
// A record line read back as a reader of the file splits it: a quoted field runs from its
// opening quote to the next quote, a bare one to the next comma; fields are separated by one
// comma and the line ends with CR LF. True when that gives exactly the fields of the layout,
// quoted where it says so.
bool ReadsBackAs(std::string_view line, const std::vector<bool>& quoted) {
  if (!line.ends_with(platform::kDosLineEnd)) return false;
  line.remove_suffix(platform::kDosLineEnd.size());
  size_t at = 0;
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (i > 0) {
      if (at >= line.size() || line[at] != ',') return false;
      ++at;
    }
    if (quoted[i]) {
      if (at >= line.size() || line[at] != '"') return false;
      size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return false;
      at = close + 1;
    } else {
      size_t end = std::min(line.find(',', at), line.size());
      if (line.substr(at, end - at).find_first_of("\"\r\n") != std::string_view::npos) {
        return false;
      }
      at = end;
    }
  }
  return at == line.size();
}

class LineBuilder {
 public:
  void Bare(std::string_view value) { Field(value, false); }
  void Quoted(std::string_view value) { Field("\"" + std::string(value) + "\"", true); }
  // The line with its line end. A value that would change the fields a reader finds (a quote in
  // a quoted value, a comma in a bare one) is a run-time error: the line is never written.
  std::string Finish() {
    std::string line = line_ + std::string(platform::kDosLineEnd);
    if (!ReadsBackAs(line, quoted_)) throw platform::RunTimeError(kInvalidData);
    return line;
  }

 private:
  void Field(std::string_view text, bool quoted) {
    if (!quoted_.empty()) line_ += ',';
    quoted_.push_back(quoted);
    line_ += text;
  }
  std::string line_;
  std::vector<bool> quoted_;
};

void Check(uint16_t error) {
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

std::vector<std::string> LogLines(const kit::Door& door, const DebitTransaction& debit) {
  return {
      "Transaction Completed...",
      debit.name + " (BBS: " + door.session.user_name + ")",
      debit.address,
      debit.city + ", " + debit.state + " " + debit.zip,
      debit.phone,
      "SSN: " + MaskedNumber(debit.ssn) + "  Birthdate: " + MaskedNumber(debit.birth_date),
      "Bank: " + debit.bank_name + " (ABA: " + debit.aba_number + ")",
      "Account: " + MaskedNumber(debit.account_number) + " (Type: " + debit.account_type + ")",
      "Amount: $" + debit.amount,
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
  line.Bare(debit.date);
  line.Bare(debit.ssn);
  line.Bare(debit.birth_date);
  line.Quoted(debit.name);
  line.Bare(debit.phone);
  line.Quoted(debit.address);
  line.Quoted(debit.city);
  line.Quoted(debit.state);
  line.Quoted(debit.zip);
  line.Quoted("");
  line.Bare(debit.merchant_code);
  line.Quoted("");
  line.Bare(DecimalText(ReadDecimal(debit.amount)));
  line.Quoted("");
  line.Bare(debit.account_number);
  line.Quoted("");
  line.Bare(debit.account_type == kSavingsType ? kSavingsDebitCode : kCheckingDebitCode);
  line.Quoted("");
  line.Quoted(debit.aba_number);
  line.Quoted(debit.bank_name);
  return line.Finish();
}

// The whole line in one write to the file opened for appending: lines of nodes writing at the
// same time never mix.
void AppendLine(platform::FileSystem& files, std::string_view path, std::string_view line) {
  std::unique_ptr<platform::File> file;
  Check(files.OpenAppend(path, platform::Privacy::kPrivate, &file));
  Check(file->Write(line.data(), line.size()));
}

std::string WriteDebitTransaction(kit::Door& door, DebitTransaction& debit,
                                  std::string_view day_file_name) {
  debit.date = DebitDateText(door.host.clock->Now());
  std::string line = DebitRecordLine(debit);
  platform::FileSystem& files = *door.host.files;
  // The open makes a missing file: a text needs no structure.
  kit::DayFileKind kind{kDebitFileExtension,
                        [&files](const std::string& path, std::unique_ptr<platform::File>* out) {
                          return files.OpenAppend(path, platform::Privacy::kPrivate, out);
                        },
                        {}};
  std::string stored_in =
      kit::StoreInDayFile(files, *door.host.clock, std::string(day_file_name), kind,
                          [&line](const std::shared_ptr<platform::File>& file, const std::string&) {
                            // The whole line in one write to the file opened for appending.
                            Check(file->Write(line.data(), line.size()));
                          });
  // Stored: the exit code says so even when a log line cannot be written after it.
  door.MarkTransactionStored();
  for (const std::string& entry : LogLines(door, debit)) door.LogLine(entry);
  return stored_in;
}

std::string MaskedNumber(std::string_view number) {
  if (number.size() <= kShownDigits) return std::string(number);
  return std::string(number.size() - kShownDigits, '*') +
         std::string(number.substr(number.size() - kShownDigits));
}

}  // namespace pyxpl
