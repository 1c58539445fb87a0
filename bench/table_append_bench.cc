// Appending one record to a day table that already holds 0, 10,000 or 100,000 records, as a
// door stores a transaction: open the table, append under the lock with the number one more
// than the last record's, close. The cost should not grow with the table.
//
//   table_append_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/files_posix.h"
#include "table/table_store.h"

namespace table {
namespace {

constexpr std::string_view kTableName = "DAYTABLE";
// Appends measured at each size: the table grows by this many during the measurement.
constexpr int64_t kAppendsMeasured = 2000;

// The fields of a transaction record, about as wide as a check's.
struct FieldLayout {
  std::string_view name;
  char type;
  uint16_t width;
  uint8_t decimals;
};
constexpr FieldLayout kFields[] = {
    {"TRANS_ID", 'N', 8, 0}, {"ENTRY_DATE", 'D', 8, 0}, {"NAME", 'C', 40, 0},
    {"ADDRESS", 'C', 40, 0}, {"AMOUNT", 'N', 10, 2},    {"VERIFIED", 'L', 1, 0},
};

// A fresh directory with an empty day table; removed at the end.
class DayTableDirectory {
 public:
  DayTableDirectory() {
    char pattern[] = "/tmp/table_append_bench.XXXXXX";
    path_ = mkdtemp(pattern);
    files_ = std::make_unique<platform::PosixFileSystem>(path_);
    store_ = std::make_unique<TableStore>(*files_, clock_);
    TableCreator creator = store_->NewTableCreator(kTableName);
    for (const FieldLayout& field : kFields) {
      creator.AddField(field.name, field.type, field.width, field.decimals);
    }
    creator.EnsureTable();
  }
  ~DayTableDirectory() {
    store_.reset();
    std::filesystem::remove_all(path_);
  }

  TableStore& store() { return *store_; }

  // One stored transaction: its number follows the last record's, read under the lock.
  void Append() {
    store_->AppendRecordWith([this] {
      store_->GoBottom();
      double id = store_->GetNumber("TRANS_ID") + 1;
      store_->BlankRecord();
      store_->PutNumber("TRANS_ID", id);
      store_->PutDate("ENTRY_DATE", 2461036);
      store_->PutField("NAME", "Jane Q Public");
      store_->PutField("ADDRESS", "123 Main Street");
      store_->PutNumber("AMOUNT", 25.0);
      store_->PutLogical("VERIFIED", true);
    });
  }

 private:
  std::string path_;
  platform::HostClock clock_;
  std::unique_ptr<platform::PosixFileSystem> files_;
  std::unique_ptr<TableStore> store_;
};

void BM_AppendToDayTable(benchmark::State& state) {
  DayTableDirectory directory;
  TableStore& store = directory.store();
  store.UseTable(kTableName);
  for (int64_t i = 0; i < state.range(0); ++i) directory.Append();
  store.CloseTables();
  for (auto _ : state) {
    store.UseTable(kTableName);
    directory.Append();
    store.CloseTables();
  }
  state.counters["records_before"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AppendToDayTable)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(kAppendsMeasured)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace table

BENCHMARK_MAIN();
