/*
 * Keeps a set of numbered work areas, each holding at most one open DbfTable and its alias, and
 * passes record operations to the table of the current area. UseTable and UseTableIn close what
 * the area held before they open the new table. The forwarding methods go through Current, which
 * raises kNoTableOpen for an empty area, so a table must be in use before they are called.
 * CloseTables empties all areas, whichever is current.
 */
#include "table/table_store.h"

#include <optional>
#include <vector>

#include "platform/letter_case.h"
#include "platform/run_time_error.h"
#include "table/day_number.h"
#include "table/table_errors.h"

namespace table {
namespace {

// A directory search counts these entries as files.
constexpr uint8_t kFileAttributes = platform::attr::kReadOnly | platform::attr::kHidden |
                                    platform::attr::kSystem | platform::attr::kArchive;

// Takes what follows the last backslash, slash or colon, so "B:day" gives DAY; a name without
// these is used from its start.
std::string AliasOf(std::string_view name) {
  size_t start = name.find_last_of("\\/:");
  std::string alias(name.substr(start == std::string_view::npos ? 0 : start + 1));
  if (alias.size() > TableStore::kAliasLength) alias.resize(TableStore::kAliasLength);
  for (char& c : alias) c = platform::Upper(c);
  return alias;
}

}  // namespace

TableStore::TableStore(platform::FileSystem& files, platform::Clock& clock)
    : files_(files), clock_(clock) {}

// Does not go through CloseTables; a caller that needs close failures raised calls that first.
TableStore::~TableStore() = default;

TableCreator TableStore::NewTableCreator(std::string_view name) {
  return TableCreator(files_, clock_, name);
}

void TableStore::SelectArea(int n) {
  // A number out of range is ignored and the current area stays. Areas count from 1, their array
  // from 0.
  if (n >= 1 && n <= kAreaCount) current_area_ = n;
}

void TableStore::CloseCurrent() {
  Area& area = CurrentArea();
  if (!area.table) return;
  // Moved out first, so the area is already empty if Close raises.
  std::unique_ptr<DbfTable> table = std::move(area.table);
  area.alias.clear();
  table->Close();
}

// Callers run CloseCurrent first; a table still here would be destroyed without its Close being
// called from this class.
void TableStore::Take(std::unique_ptr<DbfTable> table, std::string_view name) {
  Area& area = CurrentArea();
  area.table = std::move(table);
  area.alias = AliasOf(name);
}

void TableStore::UseTable(std::string_view name) {
  CloseCurrent();
  // An empty name only closes the current table.
  if (name.empty()) return;
  // If Open raises, Take is not reached and the area stays empty, as the former table is already
  // closed.
  Take(DbfTable::Open(files_, clock_, name), name);
}

void TableStore::UseTableIn(std::string_view name, std::shared_ptr<platform::File> file) {
  CloseCurrent();
  Take(DbfTable::OpenIn(files_, clock_, name, std::move(file)), name);
}

DbfTable* TableStore::CurrentTable() { return CurrentArea().table.get(); }

std::string TableStore::Alias() const { return areas_[current_area_ - 1].alias; }

DbfTable& TableStore::Current() {
  DbfTable* table = CurrentTable();
  if (table == nullptr) TableError(kNoTableOpen);
  return *table;
}

void TableStore::GoTop() { Current().GoTop(); }
void TableStore::GoBottom() { Current().GoBottom(); }
double TableStore::GetNumber(std::string_view field_name) {
  return Current().GetNumber(field_name);
}
void TableStore::BlankRecord() { Current().BlankRecord(); }
void TableStore::PutField(std::string_view field_name, std::string_view text) {
  Current().PutField(field_name, text);
}
void TableStore::PutNumber(std::string_view field_name, double value) {
  Current().PutNumber(field_name, value);
}
void TableStore::PutDate(std::string_view field_name, int32_t day_number) {
  Current().PutDate(field_name, day_number);
}
void TableStore::PutLogical(std::string_view field_name, bool value) {
  Current().PutLogical(field_name, value);
}
void TableStore::AppendRecord() { Current().AppendRecord(); }
void TableStore::AppendRecordWith(const DbfTable::RecordFiller& fill) {
  Current().AppendRecord(fill);
}

void TableStore::CloseTables() {
  // Holds the first failure only; later ones are dropped.
  std::optional<platform::RunTimeError> first_failure;
  for (Area& area : areas_) {
    if (!area.table) continue;
    std::unique_ptr<DbfTable> table = std::move(area.table);
    area.alias.clear();
    try {
      table->Close();
    } catch (const platform::RunTimeError& error) {
      // The other tables still need closing; the failure is raised once they are.
      if (!first_failure) first_failure = error;
    }
  }
  if (first_failure) throw *first_failure;
}

bool TableStore::TableFileExists(std::string_view file_name) {
  std::vector<platform::DirEntry> entries;
  // A failed search, whatever its code, counts as no file.
  return files_.Find(file_name, kFileAttributes, &entries) == platform::dos::kOk &&
         !entries.empty();
}

int32_t TableStore::DayNumberFromText(std::string_view text) {
  // Qualified, because the member of the same name hides the namespace's function.
  return table::DayNumberFromText(text, clock_.Now().year);
}

std::string TableStore::DayNumberToText(int32_t day_number) {
  return table::DayNumberToText(day_number);
}

int32_t TableStore::Today() {
  // Read once, so year, month and day belong to the same moment even around midnight.
  platform::DateTime today = clock_.Now();
  return DayNumberOf(today.year, today.month, today.day);
}

}  // namespace table
