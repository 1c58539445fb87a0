#ifndef TABLE_TABLE_CREATOR_H_
#define TABLE_TABLE_CREATOR_H_

// Creates an empty dBASE III table from a list of field definitions:
//
//   TableCreator creator(files, clock, "C50AB123");
//   creator.AddField("MER_ID", 'C', 5, 0);
//   ...
//   creator.FinishTable();  // writes C50AB123.DBF, replacing any file of that name
//
// Where other programs may create or use the same table at the same moment (the doors of
// several nodes), EnsureTable takes the place of FinishTable: it never cuts a file another
// program made, and completes a table left empty or cut short by a program killed while
// creating it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "table/dbf_format.h"

namespace table {

class DosFile;

class TableCreator {
 public:
  // name: the file name without extension (a DOS path).
  TableCreator(platform::FileSystem& files, platform::Clock& clock, std::string_view name);

  // Appends one field. The name is stored in capitals, cut to 11 characters; the type letter is
  // raised to a capital. D, L and M fields get their fixed widths and 0 decimals; C and N fields
  // keep what is given (the descriptor holds the width modulo 256, the record length the whole
  // width).
  void AddField(std::string_view name, char type, uint16_t width, uint8_t decimals);

  // Writes NAME.DBF (upper-cased) with no records, dated today, and empties the field list.
  // Raises the DOS error code of a failed create, write or close.
  void FinishTable();

  // Makes NAME.DBF (upper-cased) a table of these fields, safely against other programs doing
  // the same or appending to it: a missing file is created without cutting one that appears
  // meanwhile, and a file shorter than the structure (empty, or cut short by a program killed
  // while creating it) gets the structure written whole, under the header lock, so it holds
  // no records yet and loses none. A file already holding a structure is left as it is.
  // Returns true when the structure was written. Empties the field list. Raises the DOS error
  // code of a failed open or write, and kLockNotObtained.
  bool EnsureTable();
  // As EnsureTable, for NAME.DBF already open read/write for shared use in file (a day table
  // whose gate the door holds): a file its open found holding the structure takes no call.
  bool EnsureTableIn(std::shared_ptr<platform::File> file);

  // The file FinishTable writes.
  std::string FileName() const;
  uint16_t record_length() const { return record_length_; }
  uint8_t version() const { return has_memo_ ? kVersionWithMemo : kVersionPlain; }
  size_t field_count() const { return descriptors_.size(); }

 private:
  // Header, descriptors, terminator and end-of-file byte of the empty table, dated today.
  std::vector<uint8_t> StructureBytes() const;
  // Writes the structure bytes into the open file unless it already holds them (its size is
  // checked again under the header lock). Returns true when written.
  bool CompleteStructure(DosFile& file, const std::vector<uint8_t>& bytes);
  void Reset();

  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::string name_;
  bool has_memo_ = false;
  uint16_t record_length_ = 1;  // the deletion flag
  std::vector<DescriptorBytes> descriptors_;
};

}  // namespace table

#endif  // TABLE_TABLE_CREATOR_H_
