#ifndef PYX_CHECK_RECORD_H_
#define PYX_CHECK_RECORD_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pyx/check_transaction.h"

namespace kit {
class Door;
}
namespace platform {
class File;
}
namespace table {
class TableStore;
}

namespace pyx {

struct CheckConfig;

// One field of the day's check table: name, type letter (C, N, D, L), width and decimals.
struct CheckTableField {
  std::string_view name;
  char type;
  uint16_t width;
  uint8_t decimals;
};

// The fields of the check table, in the order of the file.
extern const std::array<CheckTableField, 31> kCheckTableFields;

// What ENTERED_BY holds in every record.
constexpr std::string_view kEnteredBy = "ZKW";

// Makes "<name>.DBF" the day table of the check fields: creates it when missing, never cutting
// one another node made meanwhile, and completes one left empty or cut short by a door killed
// while creating it. A table that holds its structure is left as it is. File errors are
// run-time errors.
void EnsureCheckTable(table::TableStore& store, std::string_view name);

// Appends the check as the next record of the day table "<name>.DBF", open in file (opened with
// table::OpenShared, the day file's gate held; a table left short is made whole first, as
// EnsureCheckTable does), logs its fields and sets the session exit code to 1. The table is
// closed on return; after a failure the store's CloseTables (the exit chain's) finishes it. The
// transaction number is the last record's plus 1, read while the append lock is held, so two nodes
// storing at once never share a number. The log shows identity and bank numbers only by their last
// four characters. File errors are run-time errors; the exit code stays 0 unless the record was
// written. The record's merchant code, SUB_ID, CK_VERIFY and CK_GUAR come from config.
void StoreCheck(kit::Door& door, const CheckConfig& config, table::TableStore& store,
                std::string_view name, const std::shared_ptr<platform::File>& file,
                const CheckTransaction& check);

// A name split at its last blank (never its last character): the words before and the last
// word. A name without such a blank is all first part.
std::pair<std::string, std::string> SplitName(std::string_view name);

// All but the last four characters replaced by "*".
std::string MaskedNumber(std::string_view number);

}  // namespace pyx

#endif  // PYX_CHECK_RECORD_H_
