#include "pyx/check_record.h"

#include <cstdio>
#include <vector>

#include "kit/door.h"
#include "kit/text.h"
#include "platform/run_time_error.h"
#include "pyx/check_config.h"
#include "table/table_store.h"

namespace pyx {

const std::array<CheckTableField, 31> kCheckTableFields = {{
    {"MER_ID", 'C', 5, 0},     {"SUB_ID", 'C', 5, 0},     {"WA_ID", 'N', 6, 0},
    {"TRANS_ID", 'N', 5, 0},   {"ENTRY_DATE", 'D', 8, 0}, {"TYPE_ACCT", 'C', 1, 0},
    {"COMP_NAME", 'C', 40, 0}, {"F_NAME1", 'C', 20, 0},   {"L_NAME1", 'C', 20, 0},
    {"F_NAME2", 'C', 20, 0},   {"L_NAME2", 'C', 20, 0},   {"ADDRESS", 'C', 40, 0},
    {"CITY", 'C', 30, 0},      {"STATE", 'C', 2, 0},      {"ZIPCODE", 'C', 5, 0},
    {"PHONE", 'N', 10, 0},     {"AUTH_NAME", 'C', 40, 0}, {"CK_DATE", 'D', 8, 0},
    {"CK_NUMBER", 'C', 6, 0},  {"CK_AMNT", 'N', 7, 2},    {"CK_ABA", 'C', 9, 0},
    {"CK_ACCT", 'C', 18, 0},   {"CK_MEMO", 'C', 40, 0},   {"CK_DLNUM", 'C', 28, 0},
    {"CK_SSNUM", 'C', 9, 0},   {"CK_VERIFY", 'L', 1, 0},  {"CK_GUAR", 'L', 1, 0},
    {"WA_CARD", 'N', 16, 0},   {"ENTERED_BY", 'C', 3, 0}, {"SYS1", 'C', 4, 0},
    {"SYS2", 'C', 4, 0},
}};

namespace {

// Log lines show each field's name padded to this width, then its value.
constexpr size_t kLogNameWidth = 13;
// The value logged for a field the record leaves blank or zero.
constexpr std::string_view kNotWritten = "-";
constexpr size_t kShownDigits = 4;
// A setting's text that makes a logical field true.
constexpr std::string_view kTrueSetting = "T";

std::string LogField(std::string_view name, std::string_view value) {
  std::string line(name);
  line.resize(kLogNameWidth, ' ');
  return line + std::string(value);
}

std::string TransactionNumberText(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%10.2f", number);
  return text;
}

// The record's values, each with the text that goes into the log.
class CheckRecordWriter {
 public:
  CheckRecordWriter(kit::Door& door, table::TableStore& store) : door_(door), store_(store) {}

  void Text(std::string_view field, std::string_view value) {
    store_.PutField(field, value);
    Log(field, value);
  }
  void MaskedText(std::string_view field, std::string_view value) {
    store_.PutField(field, value);
    Log(field, MaskedNumber(value));
  }
  void Number(std::string_view field, double value, std::string_view logged) {
    store_.PutNumber(field, value);
    Log(field, logged);
  }
  void Date(std::string_view field, std::string_view logged) {
    store_.PutDate(field, store_.Today());
    Log(field, logged);
  }
  void Logical(std::string_view field, std::string_view setting) {
    store_.PutLogical(field, setting == kTrueSetting);
    Log(field, setting);
  }
  // A field the record leaves as it is (blank or written as zero).
  void Untouched(std::string_view field) { Log(field, kNotWritten); }

  // The log lines go out after the record is filled, so none is written for a record that
  // could not be filled.
  void WriteLog() {
    for (const std::string& line : log_lines_) door_.LogLine(line);
  }

 private:
  void Log(std::string_view field, std::string_view value) {
    log_lines_.push_back(LogField(field, value));
  }

  kit::Door& door_;
  table::TableStore& store_;
  std::vector<std::string> log_lines_;
};

void FillRecord(CheckRecordWriter& record, kit::Door& door, const CheckConfig& config,
                const CheckTransaction& check, double transaction_number) {
  std::string today = CheckDateText(door.host.clock->Now());
  auto [first1, last1] = SplitName(check.account_name1);
  auto [first2, last2] = SplitName(check.account_name2);
  record.Text("MER_ID", config.merchant.merchant_code);
  record.Text("SUB_ID", config.sub_id);
  record.Number("WA_ID", 0, kNotWritten);
  record.Number("TRANS_ID", transaction_number, TransactionNumberText(transaction_number));
  record.Date("ENTRY_DATE", today);
  record.Text("TYPE_ACCT", check.account_type);
  record.Text("COMP_NAME", check.business_name);
  record.Text("F_NAME1", first1);
  record.Text("L_NAME1", last1);
  record.Text("F_NAME2", first2);
  record.Text("L_NAME2", last2);
  record.Text("ADDRESS", check.address);
  record.Text("CITY", check.city);
  record.Text("STATE", check.state);
  record.Text("ZIPCODE", check.zip);
  record.Number("PHONE", kit::ParseReal(check.phone), check.phone);
  record.Text("AUTH_NAME", check.authorized_by);
  record.Date("CK_DATE", check.check_date);
  record.Text("CK_NUMBER", check.check_number);
  record.Number("CK_AMNT", kit::ParseReal(check.amount), check.amount);
  record.Text("CK_ABA", check.routing_number);
  record.MaskedText("CK_ACCT", check.account_number);
  record.Untouched("CK_MEMO");
  record.MaskedText("CK_DLNUM", check.state + check.licence_number);
  record.MaskedText("CK_SSNUM", check.ssn_number);
  record.Logical("CK_VERIFY", config.ck_verify);
  record.Logical("CK_GUAR", config.ck_guar);
  record.Untouched("WA_CARD");
  record.Text("ENTERED_BY", kEnteredBy);
  record.Untouched("SYS1");
  record.Untouched("SYS2");
}

// The append of the current area's table wrote its record and has not finished the header.
bool RecordWritten(table::TableStore& store) {
  table::DbfTable* table = store.CurrentTable();
  return table != nullptr && table->state() == table::TableState::kAppending;
}

table::TableCreator CheckTableCreator(table::TableStore& store, std::string_view name) {
  table::TableCreator creator = store.NewTableCreator(name);
  for (const CheckTableField& field : kCheckTableFields) {
    creator.AddField(field.name, field.type, field.width, field.decimals);
  }
  return creator;
}

}  // namespace

void EnsureCheckTable(table::TableStore& store, std::string_view name) {
  CheckTableCreator(store, name).EnsureTable();
}

void StoreCheck(kit::Door& door, const CheckConfig& config, table::TableStore& store,
                std::string_view name, const std::shared_ptr<platform::File>& file,
                const CheckTransaction& check) {
  door.LogLine("Using " + std::string(name) + ".DBF.");
  CheckRecordWriter record(door, store);
  CheckTableCreator(store, name).EnsureTableIn(file);
  store.UseTableIn(name, file);
  try {
    store.AppendRecordWith([&] {
      store.GoBottom();
      double transaction_number = store.GetNumber("TRANS_ID") + 1;
      store.BlankRecord();
      FillRecord(record, door, config, check, transaction_number);
    });
  } catch (const platform::RunTimeError&) {
    // A failure after the record went into the file (its header update) leaves a stored check:
    // the run's exit code says so, and closing the tables finishes the header.
    if (RecordWritten(store)) door.MarkTransactionStored();
    throw;
  }
  door.MarkTransactionStored();
  record.WriteLog();
  store.CloseTables();
}

std::pair<std::string, std::string> SplitName(std::string_view name) {
  if (name.size() >= 2) {
    size_t blank = name.find_last_of(' ', name.size() - 2);
    if (blank != std::string_view::npos) {
      return {std::string(name.substr(0, blank)), std::string(name.substr(blank + 1))};
    }
  }
  return {std::string(name), std::string()};
}

std::string MaskedNumber(std::string_view number) {
  if (number.size() <= kShownDigits) return std::string(number);
  return std::string(number.size() - kShownDigits, '*') +
         std::string(number.substr(number.size() - kShownDigits));
}

}  // namespace pyx
