#ifndef TABLE_TABLE_STORE_H_
#define TABLE_TABLE_STORE_H_

// The program's tables, in 40 numbered work areas: select an area, open a table in it, move,
// put fields, append, close everything.
//
// Storing a record whose number follows the last one, safely against other programs appending
// to the same table at the same time:
//
//   store.UseTable(name);
//   store.AppendRecordWith([&] {
//     store.GoBottom();                           // the last record, read under the lock
//     double id = store.GetNumber("TRANS_ID") + 1;  // an empty table reads as 0
//     store.BlankRecord();
//     store.PutNumber("TRANS_ID", id);
//     ...
//   });
//   store.CloseTables();
//
// Every way out of the program must close the tables, so that an append's header update is
// finished and no lock is left: install CloseTables in the exit chain.
//
//   exit_chain.Install([&store](platform::ExitState&) { store.CloseTables(); });

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "table/dbf_table.h"
#include "table/table_creator.h"

namespace table {

class TableStore {
 public:
  static constexpr int kAreaCount = 40;
  static constexpr size_t kAliasLength = 10;

  // files and clock must outlive the store.
  TableStore(platform::FileSystem& files, platform::Clock& clock);
  ~TableStore();
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  // A creator for the table "<name>.DBF" (name without extension).
  TableCreator NewTableCreator(std::string_view name);

  // Makes area n (1 to 40) current; any other n is ignored.
  void SelectArea(int n);
  int current_area() const { return current_area_; }

  // Closes the table of the current area, then opens "<name>.DBF" there (see DbfTable::Open
  // for its errors). An empty name only closes.
  void UseTable(std::string_view name);
  // As UseTable, with "<name>.DBF" already open in file (see DbfTable::OpenIn).
  void UseTableIn(std::string_view name, std::shared_ptr<platform::File> file);

  // The table of the current area, or nullptr when it is empty.
  DbfTable* CurrentTable();
  // The alias of the current area's table: its file name without drive, directory and
  // extension, upper-cased, at most 10 characters; empty for an empty area.
  std::string Alias() const;

  // The operations of DbfTable on the table of the current area; each raises kNoTableOpen when
  // the area is empty.
  void GoTop();
  void GoBottom();
  double GetNumber(std::string_view field_name);
  void BlankRecord();
  void PutField(std::string_view field_name, std::string_view text);
  void PutNumber(std::string_view field_name, double value);
  void PutDate(std::string_view field_name, int32_t day_number);
  void PutLogical(std::string_view field_name, bool value);
  void AppendRecord();
  // Appends a record filled by fill while the append lock is held (see DbfTable::AppendRecord).
  // fill may use the operations above on the current area; it must not select another area,
  // open, append or close.
  void AppendRecordWith(const DbfTable::RecordFiller& fill);

  // Closes the tables of all areas and empties them, finishing any header update an append
  // left undone. Every table is closed even when one fails; the first failure is raised after.
  void CloseTables();

  // True when a directory search for file_name finds a file (normal, read-only, hidden, system
  // or archive; not a directory or volume label).
  bool TableFileExists(std::string_view file_name);

  // The date conversions, with today's century for two-digit years.
  int32_t DayNumberFromText(std::string_view text);
  static std::string DayNumberToText(int32_t day_number);
  // Today's day number.
  int32_t Today();

 private:
  struct Area {
    std::unique_ptr<DbfTable> table;
    std::string alias;
  };

  Area& CurrentArea() { return areas_[current_area_ - 1]; }
  // Closes the current area's table and empties the area.
  void CloseCurrent();
  void Take(std::unique_ptr<DbfTable> table, std::string_view name);
  DbfTable& Current();

  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::array<Area, kAreaCount> areas_;
  int current_area_ = 1;
};

}  // namespace table

#endif  // TABLE_TABLE_STORE_H_
