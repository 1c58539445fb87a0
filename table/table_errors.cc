/*
 * Throws table and DOS codes as platform::RunTimeError.
 */
#include "table/table_errors.h"

#include "platform/run_time_error.h"

namespace table {

void TableError(uint16_t code, platform::SourcePlace where) {
  throw platform::RunTimeError(code, where);
}

void CheckFileResult(uint16_t code, platform::SourcePlace where) {
  // Hands where on, so the error names the caller's place.
  if (code != platform::dos::kOk) TableError(code, where);
}

}  // namespace table
