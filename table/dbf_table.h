#ifndef TABLE_DBF_TABLE_H_
#define TABLE_DBF_TABLE_H_

// One dBASE III table open for shared use: several programs (the doors of several nodes) may
// hold the same table open, read its records and append to it at once. Every failure is raised
// as a platform::RunTimeError with the codes of table/table_errors.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "table/dbf_format.h"
#include "table/dos_file.h"

namespace table {

enum class TableState : uint8_t {
  kNotFound = 0,   // a failed open
  kClosed = 1,     // structure read, or closed
  kOpen = 2,       // in use
  kAppending = 3,  // a record is in the file, the header not yet brought up to date
};

// A field as the table knows it in memory.
struct Field {
  std::string name;  // as in the descriptor, up to its first zero byte, at most 11 characters
  char type = kCharacterField;
  uint8_t width = 0;
  uint8_t decimals = 0;
  size_t position = 0;  // of its data in the record buffer; the first field is at 1
  int number = 0;       // from 1, in descriptor order
};

// Locks are tried this many times in a row before the append gives up with kLockNotObtained.
constexpr int kLockTries = 1001;
// Pause between two tries, so that the tries span about a second, long enough for another
// program to finish its append.
constexpr uint32_t kLockRetryDelayMs = 1;
// The append region lies this far beyond the end of the data, length record length + 1.
constexpr int64_t kAppendRegionBase = 0x40000000;

class DbfTable {
 public:
  // Opens "<name>.DBF" (name is a DOS path without extension) read/write, others allowed to
  // read and write, and reads its structure. Raises kTableNotFound when the file is missing,
  // kNotATable for an unknown version byte or lengths that do not fit the descriptors,
  // kTableCutShort for a file shorter than its header, and the DOS code of a failed open or
  // read. The record buffer starts out blank.
  static std::unique_ptr<DbfTable> Open(platform::FileSystem& files, platform::Clock& clock,
                                        std::string_view name);
  // As Open, on "<name>.DBF" already open read/write for shared use in file (a day table whose
  // gate the door holds): the table shares the file and lets go of it when closed.
  static std::unique_ptr<DbfTable> OpenIn(platform::FileSystem& files, platform::Clock& clock,
                                          std::string_view name,
                                          std::shared_ptr<platform::File> file);
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // --- Moving. Deleted records are read like live ones.

  // Reads record n (from 1) into the record buffer. A table with no records reads nothing
  // (the buffer is left blank) and sets both end-of-file and beginning-of-file; a number past
  // the last record sets end-of-file. The count is taken again from the file size whenever n
  // lies beyond the count known. Raises kRecordNumberBelowOne for n < 1.
  void ReadRecord(int64_t n);
  void GoTop();
  // Counts the records again from the file size and reads the last one.
  void GoBottom();

  // --- The record buffer.

  // Fills the record, deletion flag included, with blanks.
  void BlankRecord();
  // Stores text into a field of any type, aligned as its type wants. An unknown name is
  // ignored.
  void PutField(std::string_view field_name, std::string_view text);
  // These require a field of the matching type (N, D, L): kNoSuchField, kWrongFieldType.
  void PutNumber(std::string_view field_name, double value);
  void PutDate(std::string_view field_name, int32_t day_number);
  void PutLogical(std::string_view field_name, bool value);
  // The value of an N field of the record buffer; 0 when it is not one number (a blank field).
  double GetNumber(std::string_view field_name) const;
  // The bytes of a field of the record buffer (kNoSuchField when unknown).
  std::string_view FieldText(std::string_view field_name) const;
  // The record buffer: deletion flag and fields, record-length bytes.
  std::string_view record() const;

  // --- Appending.

  // Appends the record buffer as a new last record, then brings the header's date and record
  // count up to date.
  //
  // fill, when given, runs while this program holds the table's append lock, before the record
  // is written: it may read the table (GoBottom, GetNumber, FieldText) and fill the buffer
  // (BlankRecord, Put...). Whatever fill derives from the last record, such as the next
  // transaction number, is therefore seen by no other appender before this record is in the
  // file: two programs appending at once never derive the same number. fill must not append or
  // close the table. A run-time error raised in fill releases the lock and writes nothing.
  //
  // The append lock is the region kAppendRegionBase + file size, record length + 1 bytes; the
  // header update takes the first 8 bytes. Each is tried kLockTries times (kLockNotObtained).
  // The record goes where the last complete record ends, so a half-written record or a missing
  // end-of-file byte left by a crash is overwritten, and the file again ends with one 1Ah.
  using RecordFiller = std::function<void()>;
  void AppendRecord(const RecordFiller& fill = {});

  // Finishes a header update an append left undone, releases any lock and closes the file.
  // A closed table is left alone.
  void Close();

  // --- What the table knows.
  const std::string& file_name() const { return file_.name(); }
  const HeaderBytes& header() const { return header_; }
  uint8_t version() const { return header_[kVersionOffset]; }
  uint16_t header_length() const { return header_length_; }
  uint16_t record_length() const { return record_length_; }
  const std::vector<Field>& fields() const { return fields_; }
  // A field by name (upper-cased, trailing blanks removed), or nullptr.
  const Field* FindField(std::string_view field_name) const;
  uint32_t record_count() const { return record_count_; }
  uint32_t current_record() const { return current_record_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool deleted() const { return deleted_; }
  TableState state() const { return state_; }
  bool shared() const { return file_.shared(); }

 private:
  DbfTable(platform::FileSystem& files, platform::Clock& clock, std::string file_name);

  // Reads the structure of the file just opened and makes the table ready for use.
  void Start();
  void ReadStructure();
  // The record count again from the file size (the size found under the append lock while an
  // append holds it).
  void Recount();
  void Recount(int64_t size);
  // Field of the required type, or raises.
  const Field& TypedField(std::string_view field_name, char type) const;
  void Store(const Field& field, std::string_view text);
  // Takes the append region for the current file size; returns that size.
  int64_t LockAppendRegion();
  // Tries a lock kLockTries times; raises kLockNotObtained when every try fails.
  void LockWithRetries(const std::function<uint16_t()>& try_lock);
  void UpdateHeader();
  void RequireOpen() const;

  DosFile file_;
  platform::Clock& clock_;
  HeaderBytes header_{};
  uint16_t header_length_ = 0;
  uint16_t record_length_ = 0;
  std::vector<Field> fields_;
  std::vector<uint8_t> record_;  // record length + 1 bytes; the last is always 1Ah
  uint32_t record_count_ = 0;
  int64_t append_size_ = -1;   // the file size while an append holds its region, else -1
  int64_t size_at_open_ = -1;  // the size the open found, until the first append takes it
  uint32_t current_record_ = 0;
  bool eof_ = false;
  bool bof_ = false;
  bool deleted_ = false;
  TableState state_ = TableState::kNotFound;
};

}  // namespace table

#endif  // TABLE_DBF_TABLE_H_
