/*
 * Lists the day files of the current directory with their delivery state and turns their records
 * into masked values for CSV or JSON output. A listing matches each file name against the sent
 * markers, asks the disk for the archive, and only then counts records. The two readers, one for
 * dBASE tables and one for comma-separated paperless lines, bring their different layouts into the
 * same Transaction and hand it to a visitor record by record. Column names come from separate
 * functions that walk the fields in the same order as the readers, so names and values pair up by
 * position. Nothing is kept between calls.
 */
#include "tools/transaction_files.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "kit/day_file_name.h"
#include "platform/cp437_text.h"
#include "platform/files.h"
#include "platform/run_time_error.h"
#include "pyx/check_record.h"
#include "pyxpl/debit_record.h"
#include "table/dbf_format.h"
#include "table/dbf_table.h"

namespace tools {

namespace {

using kit::kArchiveExtension;
using kit::kSentMarkerExtension;
using table::kTableExtension;
constexpr std::string_view kCheckDateField = "ENTRY_DATE";
constexpr std::string_view kCheckAmountField = "CK_AMNT";
// These two must stay equal to column names in kPaperlessFields: ReadPaperlessFile finds the date
// and the amount by comparing against them.
constexpr std::string_view kPaperlessDateColumn = "DATE";
constexpr std::string_view kPaperlessAmountColumn = "AMOUNT";
constexpr size_t kPaperlessLineMax = 4096;
// Two-digit years below this are of this century, the others of the last (DOS dates begin in
// 1980).
constexpr int kCenturyPivot = 80;
constexpr size_t kBaseNameLength = 8;

// Fields of the check table that carry identity or account numbers, and how many leading
// characters stay shown (the licence number follows its two-letter state code).
struct MaskedField {
  std::string_view name;
  size_t shown_prefix;
};
// Names are compared exactly, case included, with the table's own field names. A field missing
// here is shown in full.
constexpr std::array<MaskedField, 3> kMaskedCheckFields = {{
    {"CK_ACCT", 0},
    {"CK_DLNUM", 2},
    {"CK_SSNUM", 0},
}};

// A check table's value as shown: masked unless full is asked for.
std::string CheckValue(const std::string& field_name, const std::string& value, bool full) {
  if (full) return value;
  for (const MaskedField& masked : kMaskedCheckFields) {
    if (masked.name != field_name) continue;
    // A value shorter than its prefix would make the substr below throw, so the prefix is cut to
    // the value's length. With a prefix of 2, "TX12345" keeps "TX" and masks "12345", while a lone
    // "T" is shown as it is.
    size_t prefix = std::min(masked.shown_prefix, value.size());
    return value.substr(0, prefix) + pyxpl::MaskedNumber(std::string_view(value).substr(prefix));
  }
  return value;
}

// The record line of a paperless file: twenty fields, some quoted, some bare; the empty quoted
// fields are not shown.
struct PaperlessField {
  std::string_view column;  // empty: a field that is always empty
  bool quoted;
  bool masked;
};
// The order is the order on the line, and SplitPaperlessLine depends on it and on the quoted
// flags. Of the twenty entries five have no column, so fifteen values are shown; PaperlessColumns
// and ReadPaperlessFile skip the same five, which keeps names and values aligned.
constexpr std::array<PaperlessField, 20> kPaperlessFields = {{
    {"DATE", false, false},
    {"SSN", false, true},
    {"BIRTHDATE", false, true},
    {"NAME", true, false},
    {"PHONE", false, false},
    {"ADDRESS", true, false},
    {"CITY", true, false},
    {"STATE", true, false},
    {"ZIP", true, false},
    {"", true, false},
    {"MERCHANT", false, false},
    {"", true, false},
    {"AMOUNT", false, false},
    {"", true, false},
    {"ACCOUNT", false, true},
    {"", true, false},
    {"TRANSACTION_CODE", false, false},
    {"", true, false},
    {"ABA", true, false},
    {"BANK", true, false},
}};

// Changes ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Checks the range only, so '0' passes as well. In C50AB123.DBF the 'C' is the month character and
// the '5' the day character.
bool IsMonthCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'C'); }
bool IsDayCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'); }

// The extension of a day file's name (upper-cased, with its "."), or nothing for another name.
std::optional<std::string> DayFileExtension(std::string_view name) {
  std::string upper = Upper(name);
  // Eight characters, a dot and three more make exactly twelve. The length is tested first, which
  // makes the fixed indexes that follow valid.
  if (upper.size() != kBaseNameLength + 4 || upper[kBaseNameLength] != '.') return std::nullopt;
  if (!IsMonthCharacter(upper[0]) || !IsDayCharacter(upper[1])) return std::nullopt;
  std::string extension = upper.substr(kBaseNameLength);
  if (extension != kTableExtension && extension != kit::kDebitFileExtension &&
      extension != kSentMarkerExtension) {
    return std::nullopt;
  }
  return extension;
}

// Strips spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string TrimBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

// Counts the lines that are not empty without splitting them, so the number can be higher than the
// records ReadPaperlessFile visits. Returns -1 if the open or a later read fails, even when some
// lines were already counted.
int64_t CountLines(platform::FileSystem& files, std::string_view name) {
  std::unique_ptr<platform::File> file;
  if (files.Open(name, platform::Access::kRead, platform::Share::kDenyNone, &file) != 0) return -1;
  platform::TextReader reader(*file, 4096);
  std::string line;
  uint16_t error = 0;
  int64_t count = 0;
  while (reader.ReadLine(&line, &error)) {
    if (!line.empty()) ++count;
  }
  return error == 0 ? count : -1;
}

// For a table this is record_count, which includes the deleted records that ReadCheckTable passes
// over. A run-time error becomes -1 here, so one unreadable table does not end the whole listing.
int64_t CountRecords(platform::FileSystem& files, platform::Clock& clock, const DayFile& file) {
  if (file.kind == DayFileKind::kPaperless) return CountLines(files, file.name);
  try {
    std::string base = file.name.substr(0, kBaseNameLength);
    std::unique_ptr<table::DbfTable> t = table::DbfTable::Open(files, clock, base);
    int64_t count = t->record_count();
    t->Close();
    return count;
  } catch (const platform::RunTimeError&) {
    return -1;
  }
}

// A table's base name: the file name without its extension.
std::string TableBase(std::string_view name) {
  std::string base(name);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  return base;
}

// Splits a paperless record line into its twenty fields; nothing when it is not one.
std::optional<std::vector<std::string>> SplitPaperlessLine(std::string_view line) {
  std::vector<std::string> values;
  size_t at = 0;
  for (size_t i = 0; i < kPaperlessFields.size(); ++i) {
    bool last = i + 1 == kPaperlessFields.size();
    if (kPaperlessFields[i].quoted) {
      // Quotes inside a value are written as they are: the value ends at the quote before the
      // next comma (or at the line's last quote).
      if (at >= line.size() || line[at] != '"') return std::nullopt;
      // The search starts after the opening quote so that this quote cannot match as the closing
      // one. In "SMITH, JOHN", the comma inside is passed over because no quote stands before it,
      // and the value is SMITH, JOHN. The last field has no comma after it, so it ends at the
      // line's last character.
      size_t close = last ? line.size() - 1 : line.find("\",", at + 1);
      // When the last field is a single quote character, close equals at; the comparison rejects
      // it before the length below could wrap around.
      if (close == std::string_view::npos || close <= at || line[close] != '"') {
        return std::nullopt;
      }
      values.emplace_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
    } else {
      size_t comma = last ? line.size() : line.find(',', at);
      if (comma == std::string_view::npos) return std::nullopt;
      values.emplace_back(line.substr(at, comma - at));
      at = comma;
    }
    if (!last) {
      if (at >= line.size() || line[at] != ',') return std::nullopt;
      ++at;
    }
  }
  // Text left over after the twentieth field means that this is not a record.
  if (at != line.size()) return std::nullopt;
  return values;
}

}  // namespace

std::string_view StateText(DayFileState state) {
  switch (state) {
    case DayFileState::kPending:
      return "pending";
    case DayFileState::kWaiting:
      return "waiting";
    case DayFileState::kDelivered:
      return "delivered";
  }
  // Reached only by a value outside the enum.
  return {};
}

// Works in passes over one directory listing: sort the entries into data files and markers, pair
// them by base name, add the markers left over, count records, sort by name. Data files without a
// marker keep the default state, pending.
std::vector<DayFile> FindDayFiles(platform::FileSystem& files, platform::Clock& clock) {
  std::vector<platform::DirEntry> entries;
  uint16_t error =
      files.Find("*.*", platform::attr::kReadOnly | platform::attr::kArchive, &entries);
  // No match is an empty directory; anything else is a directory that cannot be listed.
  if (error != platform::dos::kOk && error != platform::dos::kNoMoreFiles) {
    throw platform::RunTimeError(error);
  }
  std::map<std::string, std::string> markers;  // upper-cased base name -> marker as on disk
  std::vector<DayFile> found;
  for (const platform::DirEntry& entry : entries) {
    std::optional<std::string> extension = DayFileExtension(entry.name);
    if (!extension) continue;
    // The key is upper-cased so that a marker and its data file pair up even when their names
    // differ in case on disk.
    std::string base = Upper(entry.name.substr(0, kBaseNameLength));
    if (*extension == kSentMarkerExtension) {
      markers[base] = entry.name;
      continue;
    }
    DayFile file;
    file.name = entry.name;
    file.kind = *extension == kTableExtension ? DayFileKind::kCheckTable : DayFileKind::kPaperless;
    found.push_back(file);
  }
  // A packed file is delivered only once its archive is gone: the close-out deletes an archive
  // when the board acknowledged it, and keeps it for the next run otherwise.
  auto packed_state = [&files](const std::string& base) {
    return files.Exists(base + std::string(kArchiveExtension)) ? DayFileState::kWaiting
                                                               : DayFileState::kDelivered;
  };
  for (DayFile& file : found) {
    std::string base = file.name.substr(0, kBaseNameLength);
    auto marker = markers.find(Upper(base));
    if (marker == markers.end()) continue;
    file.state = packed_state(base);
    // Removing each paired marker leaves in the map only those without a data file, which the next
    // loop relies on.
    markers.erase(marker);
  }
  // These entries carry 0 records rather than -1, which is kept for a file that could not be read.
  for (const auto& [base, name] : markers) {
    found.push_back(
        DayFile{name, DayFileKind::kMarkerOnly, packed_state(name.substr(0, kBaseNameLength)), 0});
  }
  for (DayFile& file : found) {
    if (file.kind != DayFileKind::kMarkerOnly) file.records = CountRecords(files, clock, file);
  }
  std::sort(found.begin(), found.end(),
            [](const DayFile& a, const DayFile& b) { return Upper(a.name) < Upper(b.name); });
  return found;
}

// Checks length and digits, not the calendar: "20261225" gives "2026-12-25", and "20261399" would
// give "2026-13-99". A blank date field, trimmed to nothing, gives an empty result.
std::string IsoDateFromDbf(std::string_view text) {
  if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" +
         std::string(text.substr(6, 2));
}

std::string IsoDateFromPaperless(std::string_view text) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return {};
  // Collects month, day and year without the slashes, "12/25/26" becoming "122526". The digit
  // check comes before stoi, which throws on text that is not a number.
  std::string digits = std::string(text.substr(0, 2)) + std::string(text.substr(3, 2)) +
                       std::string(text.substr(6, 2));
  if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
  int year = std::stoi(digits.substr(4, 2));
  // 26 becomes 2026 and 79 becomes 2079, while 80 becomes 1980.
  year += year < kCenturyPivot ? 2000 : 1900;
  return std::to_string(year) + "-" + digits.substr(0, 2) + "-" + digits.substr(2, 2);
}

// Works on digits rather than floating point, so no cent is lost to rounding. " 7.5" splits into
// "7" and "5", the fraction is padded to "50", and the result is 750; "-0.05" gives -5.
int64_t AmountCents(std::string_view text) {
  std::string t = TrimBlanks(text);
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  size_t dot = t.find('.');
  std::string whole = t.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : t.substr(dot + 1);
  // One side of the dot may be empty, so ".5" is 50 and "7." is 700, but not both. A second dot
  // ends up in the fraction and fails the digit check.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 2 ||
      (whole + fraction).find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  // The fraction has at most two digits by now, so this only pads: "5" means fifty cents, not
  // five.
  fraction.resize(2, '0');
  int64_t cents = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(fraction);
  return negative ? -cents : cents;
}

std::string AmountText(int64_t cents) {
  std::string sign = cents < 0 ? "-" : "";
  // Negating the smallest int64_t would overflow. Adding 1 first, negating, and adding the 1 back
  // as unsigned gives the right magnitude: -5 goes to -4, then 4, then 5.
  uint64_t magnitude = cents < 0 ? static_cast<uint64_t>(-(cents + 1)) + 1 : cents;
  std::string fraction = std::to_string(magnitude % 100);
  // Keeps the leading zero of the cents: 1205 is "12.05", not "12.5".
  if (fraction.size() < 2) fraction.insert(0, "0");
  return sign + std::to_string(magnitude / 100) + "." + fraction;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonObject(const std::vector<std::string>& columns,
                       const std::vector<std::string>& values) {
  std::string out = "{";
  // Stops at the shorter list, so surplus columns or values are left out. Only the values are
  // converted from code page 437; the column names must already be UTF-8.
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(columns[i]) + ": " + JsonString(platform::Cp437TextToUtf8(values[i]));
  }
  return out + "}";
}

std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& v = values[i];
    // Only values holding a comma, a quote or a line break are quoted, and inner quotes are
    // doubled: 5" PIPE is written as "5"" PIPE".
    if (v.find_first_of(",\"\r\n") == std::string::npos) {
      line += v;
      continue;
    }
    line += '"';
    for (char c : v) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return platform::Cp437TextToUtf8(line) + "\r\n";
}

std::vector<std::string> CheckTableColumns(platform::FileSystem& files, platform::Clock& clock,
                                           std::string_view name) {
  std::unique_ptr<table::DbfTable> t = table::DbfTable::Open(files, clock, TableBase(name));
  std::vector<std::string> columns;
  for (const table::Field& field : t->fields()) columns.push_back(field.name);
  t->Close();
  return columns;
}

// Takes the names from the fixed field layout, so no table has to exist or be opened.
std::vector<std::string> StandardCheckColumns() {
  std::vector<std::string> columns;
  columns.reserve(std::size(pyx::kCheckTableFields));
  for (const pyx::CheckTableField& field : pyx::kCheckTableFields) {
    columns.emplace_back(field.name);
  }
  return columns;
}

std::vector<std::string> PaperlessColumns() {
  std::vector<std::string> columns;
  for (const PaperlessField& field : kPaperlessFields) {
    if (!field.column.empty()) columns.emplace_back(field.column);
  }
  return columns;
}

void ReadCheckTable(platform::FileSystem& files, platform::Clock& clock, std::string_view name,
                    bool full, const TransactionVisitor& visit) {
  std::unique_ptr<table::DbfTable> t = table::DbfTable::Open(files, clock, TableBase(name));
  Transaction transaction;
  // Record numbers start at 1.
  for (uint32_t n = 1; n <= t->record_count(); ++n) {
    t->ReadRecord(n);
    if (t->eof()) break;
    if (t->deleted()) continue;
    // One Transaction object serves the whole table, so a visitor must copy what it wants to keep.
    // Without the reset, values would pile up and a record with no date would show the previous
    // one's.
    transaction.values.clear();
    transaction.date.clear();
    transaction.cents = 0;
    for (const table::Field& field : t->fields()) {
      std::string value = TrimBlanks(t->FieldText(field.name));
      if (field.type == table::kDateField) {
        std::string iso = IsoDateFromDbf(value);
        // A date that does not convert keeps its stored text among the values, while
        // transaction.date is left empty.
        if (!iso.empty()) value = iso;
        if (field.name == kCheckDateField) transaction.date = iso;
      }
      if (field.name == kCheckAmountField) transaction.cents = AmountCents(value);
      // Masking comes last, so the date and the amount above are taken from the real value.
      transaction.values.push_back(CheckValue(field.name, value, full));
    }
    visit(transaction);
  }
  t->Close();
}

// The problems pointer must not be null. Records are visited as they are read, so a false result
// can follow after some have already been handed over.
bool ReadPaperlessFile(platform::FileSystem& files, std::string_view name, bool full,
                       const TransactionVisitor& visit, std::vector<std::string>* problems) {
  std::unique_ptr<platform::File> file;
  // Denying nothing to others lets a door go on storing into a pending file while it is read here.
  uint16_t error = files.Open(name, platform::Access::kRead, platform::Share::kDenyNone, &file);
  if (error != platform::dos::kOk) {
    problems->push_back("cannot be read: " + platform::DosErrorText(error));
    return false;
  }
  platform::TextReader reader(*file, kPaperlessLineMax);
  std::string line;
  int line_number = 0;
  Transaction transaction;
  while (reader.ReadLine(&line, &error)) {
    // Empty lines are counted too, so the number reported in problems is the line's real position
    // in the file.
    ++line_number;
    if (line.empty()) continue;
    std::optional<std::vector<std::string>> fields = SplitPaperlessLine(line);
    if (!fields) {
      problems->push_back("line " + std::to_string(line_number) + ": not a paperless record");
      continue;
    }
    transaction.values.clear();
    transaction.date.clear();
    transaction.cents = 0;
    for (size_t i = 0; i < kPaperlessFields.size(); ++i) {
      const PaperlessField& field = kPaperlessFields[i];
      // The position i must still advance over an unnamed field, since fields holds all twenty
      // values.
      if (field.column.empty()) continue;
      std::string value = (*fields)[i];
      if (field.column == kPaperlessDateColumn) {
        transaction.date = IsoDateFromPaperless(value);
        if (!transaction.date.empty()) value = transaction.date;
      }
      if (field.column == kPaperlessAmountColumn) transaction.cents = AmountCents(value);
      transaction.values.push_back(field.masked && !full ? pyxpl::MaskedNumber(value) : value);
    }
    visit(transaction);
  }
  // ReadLine returns false at the end of the file and on a failure alike; only error tells them
  // apart.
  if (error != platform::dos::kOk) {
    problems->push_back("cannot be read: " + platform::DosErrorText(error));
    return false;
  }
  return true;
}

// Opens the table twice, first for the header line and then for the records. Unlike
// ReadCheckTable, it holds the whole result in memory.
std::string CheckTableCsv(platform::FileSystem& files, platform::Clock& clock,
                          std::string_view name, bool full) {
  std::string csv = CsvLine(CheckTableColumns(files, clock, name));
  ReadCheckTable(files, clock, name, full,
                 [&csv](const Transaction& t) { csv += CsvLine(t.values); });
  return csv;
}

}  // namespace tools
