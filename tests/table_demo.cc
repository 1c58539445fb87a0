// table_demo: creates, appends to and lists dBASE III tables with the table storage, from the
// command line. Used to check the files against other dBASE readers.
//
//   table_demo DIR [--date YYYY-MM-DD] create NAME FIELD:TYPE:WIDTH[:DECIMALS]...
//   table_demo DIR [--date YYYY-MM-DD] append NAME FIELD=VALUE... (FIELD:=VALUE puts the text)
//   table_demo DIR [--date YYYY-MM-DD] store NAME COUNT NODE
//   table_demo DIR list NAME
//
// append puts each value by the field's type (a number into N, MM/DD/YYYY or YYYYMMDD into D,
// T or F into L, text otherwise). store appends COUNT records numbered as the door numbers its
// transactions: TRANS_ID is one more than the last record's, read under the append lock; NODE
// gets the given text. list prints each record's bytes on one line. --date fixes today's date.
// A run-time error is reported as "Error Type <code>" on standard error, exit code 2.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/files_posix.h"
#include "platform/run_time_error.h"
#include "table/dbf_table.h"
#include "table/table_store.h"

namespace {

constexpr int kUsageExit = 64;
constexpr int kErrorExit = 2;

// The host's clock for waiting, with a fixed date.
class FixedDateClock : public platform::Clock {
 public:
  explicit FixedDateClock(platform::DateTime date) : date_(date) {}
  platform::DateTime Now() override { return date_; }
  int64_t MonotonicMs() override { return host_.MonotonicMs(); }
  uint32_t BiosTicks() override { return host_.BiosTicks(); }
  void DelayMs(uint32_t ms) override { host_.DelayMs(ms); }
  void Idle(int64_t max_ms) override { host_.Idle(max_ms); }

 private:
  platform::DateTime date_;
  platform::HostClock host_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: table_demo DIR [--date YYYY-MM-DD] create NAME FIELD:TYPE:WIDTH[:DEC]...\n"
               "       table_demo DIR [--date YYYY-MM-DD] append NAME FIELD=VALUE...\n"
               "       table_demo DIR [--date YYYY-MM-DD] store NAME COUNT NODE\n"
               "       table_demo DIR list NAME\n");
  return kUsageExit;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool Create(table::TableStore& store, const std::string& name,
            const std::vector<std::string>& fields) {
  table::TableCreator creator = store.NewTableCreator(name);
  for (const std::string& field : fields) {
    std::vector<std::string> parts = Split(field, ':');
    if (parts.size() < 3 || parts.size() > 4 || parts[1].size() != 1) return false;
    int decimals = parts.size() == 4 ? std::atoi(parts[3].c_str()) : 0;
    creator.AddField(parts[0], parts[1][0], static_cast<uint16_t>(std::atoi(parts[2].c_str())),
                     static_cast<uint8_t>(decimals));
  }
  creator.FinishTable();
  return true;
}

void PutByType(table::TableStore& store, const std::string& field, const std::string& value) {
  const table::Field* known = store.CurrentTable()->FindField(field);
  char type = known ? known->type : table::kCharacterField;
  switch (type) {
    case table::kNumberField:
      store.PutNumber(field, std::strtod(value.c_str(), nullptr));
      break;
    case table::kDateField:
      store.PutDate(field, store.DayNumberFromText(value));
      break;
    case table::kLogicalField:
      store.PutLogical(field, value == "T");
      break;
    default:
      store.PutField(field, value);
  }
}

bool Append(table::TableStore& store, const std::string& name,
            const std::vector<std::string>& values) {
  store.UseTable(name);
  store.BlankRecord();
  for (const std::string& assignment : values) {
    size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    if (assignment[equals - 1] == ':') {
      store.PutField(assignment.substr(0, equals - 1), assignment.substr(equals + 1));
    } else {
      PutByType(store, assignment.substr(0, equals), assignment.substr(equals + 1));
    }
  }
  store.AppendRecord();
  store.CloseTables();
  return true;
}

void StoreNumbered(table::TableStore& store, const std::string& name, int count,
                   const std::string& node) {
  for (int i = 0; i < count; ++i) {
    store.UseTable(name);
    store.AppendRecordWith([&] {
      store.GoBottom();
      double id = store.GetNumber("TRANS_ID") + 1;
      store.BlankRecord();
      store.PutNumber("TRANS_ID", id);
      store.PutField("NODE", node);
    });
    store.CloseTables();
  }
}

void List(table::TableStore& store, const std::string& name) {
  store.UseTable(name);
  table::DbfTable& t = *store.CurrentTable();
  t.GoBottom();
  for (uint32_t n = 1; n <= t.record_count(); ++n) {
    t.ReadRecord(n);
    std::printf("%.*s\n", static_cast<int>(t.record().size()), t.record().data());
  }
  store.CloseTables();
}

// Runs the command; false for a command line that does not read.
bool Run(table::TableStore& store, const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  const std::string& command = args[0];
  const std::string& name = args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "create") return Create(store, name, rest);
  if (command == "append") return Append(store, name, rest);
  if (command == "store" && rest.size() == 2) {
    StoreNumbered(store, name, std::atoi(rest[0].c_str()), rest[1]);
    return true;
  }
  if (command == "list" && rest.empty()) {
    List(store, name);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  std::string dir = args[0];
  args.erase(args.begin());

  std::optional<platform::DateTime> date;
  if (args.size() >= 2 && args[0] == "--date") {
    std::vector<std::string> parts = Split(args[1], '-');
    if (parts.size() != 3) return Usage();
    date = platform::DateTime{std::atoi(parts[0].c_str()),
                              std::atoi(parts[1].c_str()),
                              std::atoi(parts[2].c_str()),
                              12,
                              0,
                              0,
                              0,
                              0};
    args.erase(args.begin(), args.begin() + 2);
  }
  platform::HostClock host_clock;
  std::optional<FixedDateClock> fixed_clock;
  if (date) fixed_clock.emplace(*date);
  platform::Clock& clock = fixed_clock ? static_cast<platform::Clock&>(*fixed_clock) : host_clock;

  platform::PosixFileSystem files(dir);
  table::TableStore store(files, clock);
  platform::ExitChain exit_chain;
  exit_chain.Install([](platform::ExitState& state) {
    if (!state.pending) return;
    std::fprintf(stderr, "Error Type %u at %s\n", state.pending->code(),
                 state.pending->place().Text().c_str());
    state.pending.reset();
    state.exit_code = kErrorExit;
  });
  exit_chain.Install([&store](platform::ExitState&) { store.CloseTables(); });

  platform::ExitState state;
  try {
    if (!Run(store, args)) {
      store.CloseTables();
      return Usage();
    }
  } catch (const platform::RunTimeError& error) {
    state.pending = error;
  }
  return exit_chain.Run(state);
}
