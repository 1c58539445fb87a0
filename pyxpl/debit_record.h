#ifndef PYXPL_DEBIT_RECORD_H_
#define PYXPL_DEBIT_RECORD_H_

#include <string>
#include <string_view>

#include "kit/day_file_name.h"
#include "platform/clock.h"
#include "pyxpl/debit_transaction.h"

namespace kit {
class Door;
}
namespace platform {
class FileSystem;
}  // namespace platform

namespace pyxpl {

using kit::kDebitFileExtension;

// MM/DD/YY.
std::string DebitDateText(const platform::DateTime& date);

// The record line of a debit, CR LF included: twenty comma-separated fields, texts in double
// quotes as they are (a quote inside is not doubled). A debit whose values would not read back
// as exactly these fields (a quote in a quoted value, a comma or quote in a bare one) raises a
// run-time error instead (DOS code 13, invalid data).
std::string DebitRecordLine(const DebitTransaction& debit);

// Appends one whole line to a text file with a single write to the file opened for appending,
// creating it (private) when it is missing, so lines of nodes appending at once neither mix nor
// overwrite each other. File errors are run-time errors.
void AppendLine(platform::FileSystem& files, std::string_view path, std::string_view line);

// Dates the debit, appends its line to "<day_file_name>.CLV" (or to the day's next file when
// the control center has packed that one; see kit::StoreInDayFile), sets the session exit code
// to 1 and logs it (identity and account numbers and the date of birth by their last four
// characters only). Returns the base name of the file the line went into.
std::string WriteDebitTransaction(kit::Door& door, DebitTransaction& debit,
                                  std::string_view day_file_name);

// All but the last four characters replaced by "*".
std::string MaskedNumber(std::string_view number);

}  // namespace pyxpl

#endif  // PYXPL_DEBIT_RECORD_H_
