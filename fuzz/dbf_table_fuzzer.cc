// A day's dBASE table as a crash, another program or a careless SysOp may leave it: header and
// field descriptors read from the test host's files, every record and field read, a record
// appended and the table opened again.

#include "fuzz/fuzz_host.h"
#include "table/dbf_format.h"
#include "table/dbf_table.h"

namespace {

constexpr std::string_view kTableName = "FUZZ";
constexpr int64_t kRecordsRead = 32;

void ReadEveryField(table::DbfTable& dbf) {
  fuzz::Require(dbf.record().size() == dbf.record_length(), "the record buffer fits the record");
  for (const table::Field& field : dbf.fields()) {
    // A damaged file may name two fields alike: a name finds the first of them.
    const table::Field* found = dbf.FindField(field.name);
    if (found == nullptr) continue;
    std::string_view text = dbf.FieldText(field.name);
    fuzz::Require(text.size() == found->width, "a field's text has its width");
    table::NumberFromFieldText(text);
    if (found->type == table::kNumberField) dbf.GetNumber(field.name);
  }
}

void ReadAndAppend(platform::FakeHost& host) {
  auto dbf = table::DbfTable::Open(host.files(), host.clock(), kTableName);
  for (int64_t n = 1; n <= kRecordsRead; ++n) {
    dbf->ReadRecord(n);
    if (dbf->eof()) break;
    ReadEveryField(*dbf);
  }
  dbf->GoBottom();
  ReadEveryField(*dbf);
  dbf->AppendRecord([&] {
    dbf->BlankRecord();
    for (const table::Field& field : dbf->fields()) dbf->PutField(field.name, "1");
  });
  dbf->Close();
  auto again = table::DbfTable::Open(host.files(), host.clock(), kTableName);
  again->GoBottom();
  fuzz::Require(again->record_count() >= 1, "the appended record is counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::FakeHost& host = fuzz::SharedHost();
  host.WriteFile(std::string(kTableName) + std::string(table::kTableExtension),
                 std::string(fuzz::Bytes(data, size)));
  fuzz::Tolerating([&] { ReadAndAppend(host); });
  return 0;
}
