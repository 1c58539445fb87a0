#ifndef TABLE_TABLE_ERRORS_H_
#define TABLE_TABLE_ERRORS_H_

// Every failure of the table storage ends the program: it is raised as a platform::RunTimeError
// with one of these codes, or with the DOS error code of a failed file operation.

#include <cstdint>

#include "platform/files.h"
#include "platform/source_place.h"

namespace table {

// The table file does not exist when it is opened.
constexpr uint16_t kTableNotFound = platform::dos::kFileNotFound;
// A lock (append region or header region) was refused on every try.
constexpr uint16_t kLockNotObtained = platform::dos::kAccessDenied;
// The file is not a table the storage reads: an unknown version byte, or a header whose
// lengths do not describe its fields.
constexpr uint16_t kNotATable = 1001;
// A record number below 1 was asked for.
constexpr uint16_t kRecordNumberBelowOne = 1002;
// No field of that name (typed put and get).
constexpr uint16_t kNoSuchField = 1003;
// The field is of another type than the operation needs.
constexpr uint16_t kWrongFieldType = 1004;
// A table operation with no table open in the current work area.
constexpr uint16_t kNoTableOpen = platform::dos::kFileNotOpen;
// A table file shorter than its own structure.
constexpr uint16_t kTableCutShort = platform::dos::kReadFault;

// Raises the run-time error of the table storage for a code.
[[noreturn]] void TableError(uint16_t code,
                             platform::SourcePlace where = platform::SourcePlace::current());

// Raises the run-time error for a failed file operation; does nothing for code 0.
void CheckFileResult(uint16_t code, platform::SourcePlace where = platform::SourcePlace::current());

}  // namespace table

#endif  // TABLE_TABLE_ERRORS_H_
