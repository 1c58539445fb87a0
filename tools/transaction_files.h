#ifndef TOOLS_TRANSACTION_FILES_H_
#define TOOLS_TRANSACTION_FILES_H_

// The payment doors' day files as the SysOp looks at them: which are pending and which were
// sent, and their records as CSV. Identity numbers, account numbers and birth dates are masked
// unless the full values are asked for.
//
//   for (const DayFile& f : FindDayFiles(files, clock)) ...
//   std::string csv = CheckTableCsv(files, clock, "C50AB123.DBF", /*full=*/false);
//   ReadCheckTable(files, clock, "C50AB123.DBF", false, [](const Transaction& t) { ... });
//
// Dates are shown as ISO dates (2026-12-25) wherever a file keeps them otherwise.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

namespace tools {

enum class DayFileKind { kCheckTable, kPaperless, kMarkerOnly };

// Where a day file stands on its way to the processor.
enum class DayFileState {
  kPending,    // no NAME.SNT: the doors still store into it
  kWaiting,    // NAME.SNT and the archive NAME.ZIP: packed, its upload not yet acknowledged
  kDelivered,  // NAME.SNT without NAME.ZIP: the close-out deletes the archive once delivered
};

// One day file of the current directory, or a sent marker whose data file is gone.
struct DayFile {
  std::string name;  // as spelled on disk: C50AB123.DBF, 350ABCDE.CLV, or the marker's name
  DayFileKind kind = DayFileKind::kCheckTable;
  DayFileState state = DayFileState::kPending;
  int64_t records = -1;  // -1 when the file could not be read
};

// The word a state is shown as: "pending", "waiting" (packed, archive waiting), "delivered".
std::string_view StateText(DayFileState state);

// The day files (check tables .DBF, paperless files .CLV) and sent markers (.SNT) of the
// current directory, in name order. Names that are not day-file names are left out.
std::vector<DayFile> FindDayFiles(platform::FileSystem& files, platform::Clock& clock);

// One stored transaction as bookkeeping reads it: its values in the order of the columns
// (code page 437, masked unless full), its date and its amount.
struct Transaction {
  std::vector<std::string> values;
  std::string date;   // ISO, "2026-12-25"; empty when the record has none
  int64_t cents = 0;  // the amount in cents
};
using TransactionVisitor = std::function<void(const Transaction&)>;

// The column names of a check table (its field names); raises the table's run-time errors.
std::vector<std::string> CheckTableColumns(platform::FileSystem& files, platform::Clock& clock,
                                           std::string_view name);
// The column names of the check tables the paper-check door makes.
std::vector<std::string> StandardCheckColumns();
// The column names of a paperless file.
std::vector<std::string> PaperlessColumns();

// Hands each record of a check table that is not deleted to visit, one at a time (a table of
// any size is read in constant memory). Date fields are shown as ISO dates; the transaction's
// date is its ENTRY_DATE and its amount CK_AMNT. Raises the table's run-time errors.
void ReadCheckTable(platform::FileSystem& files, platform::Clock& clock, std::string_view name,
                    bool full, const TransactionVisitor& visit);

// Hands each record line of a paperless file to visit, one at a time; its DATE is shown as an
// ISO date. A line that is not a paperless record is reported in problems ("line N: ...") and
// skipped. False when the file cannot be opened or read (said in problems).
bool ReadPaperlessFile(platform::FileSystem& files, std::string_view name, bool full,
                       const TransactionVisitor& visit, std::vector<std::string>* problems);

// An ISO date from a dBASE date ("20261225") or a paperless date ("12/25/26", years below 80
// in this century); empty when the text is neither.
std::string IsoDateFromDbf(std::string_view text);
std::string IsoDateFromPaperless(std::string_view text);

// An amount written with up to two decimals ("25.00", " 7.5") in cents; 0 for other text.
int64_t AmountCents(std::string_view text);
// Cents as an amount with two decimals ("-0.05", "1234.50").
std::string AmountText(int64_t cents);

// One JSON object of code page 437 values, shown as UTF-8, keys in the order of the columns.
std::string JsonObject(const std::vector<std::string>& columns,
                       const std::vector<std::string>& values);
// A JSON string of a UTF-8 text, quoted and escaped.
std::string JsonString(std::string_view text);

// One CSV line (CR LF ended, RFC 4180 quoting) of code page 437 values, shown as UTF-8.
std::string CsvLine(const std::vector<std::string>& values);

// The records of a check table as CSV: a line of field names, then one line per record that is
// not deleted. Raises the table's run-time errors.
std::string CheckTableCsv(platform::FileSystem& files, platform::Clock& clock,
                          std::string_view name, bool full);

}  // namespace tools

#endif  // TOOLS_TRANSACTION_FILES_H_
