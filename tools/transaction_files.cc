#include "tools/transaction_files.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "platform/cp437_text.h"
#include "platform/run_time_error.h"
#include "pyxpl/debit_record.h"
#include "table/dbf_table.h"

namespace tools {

namespace {

constexpr std::string_view kCheckExtension = ".DBF";
constexpr std::string_view kMarkerExtension = ".SNT";
constexpr size_t kBaseNameLength = 8;

// Fields of the check table that carry identity or account numbers, and how many leading
// characters stay shown (the licence number follows its two-letter state code).
struct MaskedField {
  std::string_view name;
  size_t shown_prefix;
};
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

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsMonthCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'C'); }
bool IsDayCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'); }

// The extension of a day file's name (upper-cased, with its "."), or nothing for another name.
std::optional<std::string> DayFileExtension(std::string_view name) {
  std::string upper = Upper(name);
  if (upper.size() != kBaseNameLength + 4 || upper[kBaseNameLength] != '.') return std::nullopt;
  if (!IsMonthCharacter(upper[0]) || !IsDayCharacter(upper[1])) return std::nullopt;
  std::string extension = upper.substr(kBaseNameLength);
  if (extension != kCheckExtension && extension != pyxpl::kDebitFileExtension &&
      extension != kMarkerExtension) {
    return std::nullopt;
  }
  return extension;
}

std::string TrimBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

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
      size_t close = last ? line.size() - 1 : line.find("\",", at + 1);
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
  if (at != line.size()) return std::nullopt;
  return values;
}

}  // namespace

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
    std::string base = Upper(entry.name.substr(0, kBaseNameLength));
    if (*extension == kMarkerExtension) {
      markers[base] = entry.name;
      continue;
    }
    DayFile file;
    file.name = entry.name;
    file.kind = *extension == kCheckExtension ? DayFileKind::kCheckTable : DayFileKind::kPaperless;
    found.push_back(file);
  }
  for (DayFile& file : found) {
    auto marker = markers.find(Upper(file.name.substr(0, kBaseNameLength)));
    if (marker == markers.end()) continue;
    file.sent = true;
    markers.erase(marker);
  }
  for (const auto& [base, name] : markers) {
    found.push_back(DayFile{name, DayFileKind::kMarkerOnly, true, 0});
  }
  for (DayFile& file : found) {
    if (file.kind != DayFileKind::kMarkerOnly) file.records = CountRecords(files, clock, file);
  }
  std::sort(found.begin(), found.end(),
            [](const DayFile& a, const DayFile& b) { return Upper(a.name) < Upper(b.name); });
  return found;
}

std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& v = values[i];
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

std::string CheckTableCsv(platform::FileSystem& files, platform::Clock& clock,
                          std::string_view name, bool full) {
  std::string base(name);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  std::unique_ptr<table::DbfTable> t = table::DbfTable::Open(files, clock, base);
  std::vector<std::string> header;
  for (const table::Field& field : t->fields()) header.push_back(field.name);
  std::string csv = CsvLine(header);
  for (uint32_t n = 1; n <= t->record_count(); ++n) {
    t->ReadRecord(n);
    if (t->eof()) break;
    if (t->deleted()) continue;
    std::vector<std::string> values;
    for (const table::Field& field : t->fields()) {
      values.push_back(CheckValue(field.name, TrimBlanks(t->FieldText(field.name)), full));
    }
    csv += CsvLine(values);
  }
  t->Close();
  return csv;
}

std::string PaperlessCsv(std::string_view contents, bool full, std::vector<std::string>* problems) {
  std::vector<std::string> header;
  for (const PaperlessField& field : kPaperlessFields) {
    if (!field.column.empty()) header.emplace_back(field.column);
  }
  std::string csv = CsvLine(header);
  size_t at = 0;
  int line_number = 0;
  while (at < contents.size()) {
    size_t end = contents.find('\n', at);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == "\x1a") continue;
    std::optional<std::vector<std::string>> fields = SplitPaperlessLine(line);
    if (!fields) {
      problems->push_back("line " + std::to_string(line_number) + ": not a paperless record");
      continue;
    }
    std::vector<std::string> values;
    for (size_t i = 0; i < kPaperlessFields.size(); ++i) {
      const PaperlessField& field = kPaperlessFields[i];
      if (field.column.empty()) continue;
      values.push_back(field.masked && !full ? pyxpl::MaskedNumber((*fields)[i]) : (*fields)[i]);
    }
    csv += CsvLine(values);
  }
  return csv;
}

}  // namespace tools
