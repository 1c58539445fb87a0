#ifndef TOOLS_TRANSACTION_FILES_H_
#define TOOLS_TRANSACTION_FILES_H_

// The payment doors' day files as the SysOp looks at them: which are pending and which were
// sent, and their records as CSV. Identity numbers, account numbers and birth dates are masked
// unless the full values are asked for.
//
//   for (const DayFile& f : FindDayFiles(files, clock)) ...
//   std::string csv = CheckTableCsv(files, clock, "C50AB123.DBF", /*full=*/false);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

namespace tools {

enum class DayFileKind { kCheckTable, kPaperless, kMarkerOnly };

// One day file of the current directory, or a sent marker whose data file is gone.
struct DayFile {
  std::string name;  // as spelled on disk: C50AB123.DBF, 350ABCDE.CLV, or the marker's name
  DayFileKind kind = DayFileKind::kCheckTable;
  bool sent = false;     // NAME.SNT exists: packed for upload, never appended to again
  int64_t records = -1;  // -1 when the file could not be read
};

// The day files (check tables .DBF, paperless files .CLV) and sent markers (.SNT) of the
// current directory, in name order. Names that are not day-file names are left out.
std::vector<DayFile> FindDayFiles(platform::FileSystem& files, platform::Clock& clock);

// One CSV line (CR LF ended, RFC 4180 quoting) of code page 437 values, shown as UTF-8.
std::string CsvLine(const std::vector<std::string>& values);

// The records of a check table as CSV: a line of field names, then one line per record that is
// not deleted. Raises the table's run-time errors.
std::string CheckTableCsv(platform::FileSystem& files, platform::Clock& clock,
                          std::string_view name, bool full);

// The records of a paperless file as CSV: a line of column names, then one line per record.
// A line that is not a paperless record is reported in problems ("line N: ...") and skipped.
std::string PaperlessCsv(std::string_view contents, bool full, std::vector<std::string>* problems);

}  // namespace tools

#endif  // TOOLS_TRANSACTION_FILES_H_
