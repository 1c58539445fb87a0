// The payment doors' day files of a door directory for the SysOp and the bookkeeper: which are
// pending, packed and waiting for delivery, or delivered; their records as CSV or JSON; and the
// count and sum of the transactions per kind and day. Records are read and printed one at a
// time, so a table of any size takes the same memory.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/files_posix.h"
#include "platform/program_info.h"
#include "platform/run_time_error.h"
#include "tools/transaction_files.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pyxtrans [DIR]                         list the day files and where they stand\n"
    "       pyxtrans [OPTIONS] [DIR] FILE...       print the records of day files\n"
    "       pyxtrans --kind KIND [OPTIONS] [DIR]   print the records of every file of a kind\n"
    "       pyxtrans --totals [OPTIONS] [DIR]      count and sum per kind and day\n"
    "\n"
    "DIR is the door directory (default: the current directory); FILE names are found there.\n"
    "The list shows each check table (*.DBF) and paperless file (*.CLV) of the payment doors\n"
    "and its number of records, and where it stands: pending (the doors still store into it),\n"
    "waiting (packed: its *.SNT marker and its archive *.ZIP are there, the archive is not yet\n"
    "delivered) or delivered (the marker is there, the archive is gone).\n"
    "\n"
    "Options:\n"
    "  --kind checks|debits  only check tables or only paperless files\n"
    "  --from YYYY-MM-DD     only transactions of this day or later\n"
    "  --to YYYY-MM-DD       only transactions of this day or earlier\n"
    "  --totals              per kind and day: the number of transactions and their sum\n"
    "  --json                JSON instead of CSV (UTF-8; a CSV line ends in CR LF)\n"
    "  --full                identity and account numbers whole\n"
    "\n"
    "Records begin with the FILE and its FILE_STATE; dates are ISO dates (2026-12-25). Social\n"
    "Security, licence and account numbers and birth dates are masked but for their last\n"
    "four characters unless --full is given. Exit code 0; 1 when a file could not be read\n"
    "whole; 2 for a wrong command line.\n";

// These words are both the values --kind accepts and the KIND printed in the totals, so changing
// one changes the command line and the output together.
constexpr std::string_view kChecks = "checks";
constexpr std::string_view kDebits = "debits";
constexpr int kUnreadable = 1;
constexpr int kBadUsage = 2;

// Text already as wide as the column is returned whole, not cut, so a long name pushes the rest of
// its line to the right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string KindText(tools::DayFileKind kind) {
  switch (kind) {
    case tools::DayFileKind::kCheckTable:
      return "check table";
    case tools::DayFileKind::kPaperless:
      return "paperless";
    case tools::DayFileKind::kMarkerOnly:
      return "marker only";
  }
  return {};
}

// Everything but a paperless file counts as checks. A marker without its file would too, but
// ChooseFiles never passes one on to the totals.
std::string_view KindWord(tools::DayFileKind kind) {
  return kind == tools::DayFileKind::kPaperless ? kDebits : kChecks;
}

// A date as the options give it: YYYY-MM-DD.
bool IsIsoDate(std::string_view text) {
  // The length is tested first, so that the fixed positions below exist. Only the shape is
  // checked, not whether the day is in the calendar; InRange relies on this shape to compare dates
  // as text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

struct Options {
  // Unset means both kinds.
  std::optional<tools::DayFileKind> kind;
  std::string from, to;  // empty: no bound
  bool totals = false;
  bool json = false;
  bool full = false;
  std::string directory = ".";
  std::vector<std::string> names;
};

// Reads the command line; false with the problem said on stderr.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read it again
    // as an option or a name. False when the option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--full") {
      options->full = true;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--totals") {
      options->totals = true;
    } else if (arg == "--kind") {
      // value must run first: it fills text, which the comparisons then look at.
      if (!value(&text) || (text != kChecks && text != kDebits)) {
        std::cerr << "pyxtrans: --kind takes checks or debits\n";
        return false;
      }
      options->kind =
          text == kChecks ? tools::DayFileKind::kCheckTable : tools::DayFileKind::kPaperless;
    } else if (arg == "--from" || arg == "--to") {
      if (!value(&text) || !IsIsoDate(text)) {
        std::cerr << "pyxtrans: " << arg << " takes a date as YYYY-MM-DD\n";
        return false;
      }
      (arg == "--from" ? options->from : options->to) = text;
    } else if (arg.starts_with("-")) {
      std::cerr << "pyxtrans: unknown option " << arg << "\n";
      return false;
    } else if (options->names.empty() && options->directory == "." &&
               std::filesystem::is_directory(arg)) {
      // A directory is taken only before the first file name and while the default still stands.
      // Anything else without a leading dash becomes a file name, so a mistyped directory is
      // reported later by ChooseFiles as no such day file.
      options->directory = arg;
    } else {
      options->names.push_back(arg);
    }
  }
  return true;
}

int List(platform::FileSystem& files, platform::Clock& clock, const Options& options) {
  std::vector<tools::DayFile> found = tools::FindDayFiles(files, clock);
  if (options.json) {
    std::cout << "[";
    for (size_t i = 0; i < found.size(); ++i) {
      const tools::DayFile& f = found[i];
      // The separator goes before each entry but the first, so that no comma follows the last one.
      std::cout << (i > 0 ? ",\n " : "\n ") << "{\"file\": " << tools::JsonString(f.name)
                << ", \"kind\": " << tools::JsonString(KindText(f.kind))
                << ", \"state\": " << tools::JsonString(tools::StateText(f.state))
                << ", \"records\": "
                << (f.kind == tools::DayFileKind::kMarkerOnly || f.records < 0
                        ? std::string("null")
                        : std::to_string(f.records))
                << "}";
    }
    std::cout << "\n]\n";
    return 0;
  }
  // Only the text form says this in words; in JSON an empty directory has already given an empty
  // array.
  if (found.empty()) {
    std::cout << "No day files here.\n";
    return 0;
  }
  std::cout << Padded("FILE", 14) << Padded("KIND", 13) << Padded("STATE", 11) << "RECORDS\n";
  for (const tools::DayFile& f : found) {
    // A marker alone has no records to count and shows a dash. A negative count means the file
    // could not be counted. The JSON form gives null for both.
    std::string records = f.kind == tools::DayFileKind::kMarkerOnly ? "-"
                          : f.records < 0                           ? "unreadable"
                                                                    : std::to_string(f.records);
    std::cout << Padded(f.name, 14) << Padded(KindText(f.kind), 13)
              << Padded(std::string(tools::StateText(f.state)), 11) << records << "\n";
  }
  return 0;
}

// Prints records as they are read: one header (CSV) or one array (JSON) for the whole run.
class RecordPrinter {
 public:
  explicit RecordPrinter(bool json) : json_(json) {}
  // The end of the array is written here, so the printer must be destroyed before anything else
  // goes to standard output. The opening bracket comes with the first record; if there was none,
  // the whole array is written at once.
  ~RecordPrinter() {
    if (json_) std::cout << (started_ ? "\n]\n" : "[]\n");
  }

  void Columns(const std::vector<std::string>& columns) {
    // Only the first call has an effect, so one header serves all the files of a run.
    if (!columns_.empty()) return;
    columns_ = {"FILE", "FILE_STATE"};
    columns_.insert(columns_.end(), columns.begin(), columns.end());
    if (!json_) std::cout << tools::CsvLine(columns_);
  }
  // False when the file's columns differ from those of the header already printed.
  bool SameColumns(const std::vector<std::string>& columns) const {
    // True before a header exists, since any columns may then start the output. Later the two
    // leading columns, FILE and FILE_STATE, are skipped, because they do not come from the file.
    return columns_.empty() ||
           std::vector<std::string>(columns_.begin() + 2, columns_.end()) == columns;
  }
  // Columns must have been called before: JSON objects pair columns_ with these values by
  // position, so both lists start with the file and its state.
  void Record(const std::string& file, std::string_view state, const tools::Transaction& t) {
    values_ = {file, std::string(state)};
    values_.insert(values_.end(), t.values.begin(), t.values.end());
    if (!json_) {
      std::cout << tools::CsvLine(values_);
      return;
    }
    std::cout << (started_ ? ",\n " : "[\n ") << tools::JsonObject(columns_, values_);
    started_ = true;
  }

 private:
  bool json_;
  bool started_ = false;
  std::vector<std::string> columns_;
  // A member rather than a local, so that its storage is used again from record to record.
  std::vector<std::string> values_;
};

// The count and sum of each kind and day, in date order.
class Totals {
 public:
  void Add(tools::DayFileKind kind, const tools::Transaction& t) {
    // The first transaction of a day and kind creates its entry with zeros. Sums are kept in whole
    // cents, so adding brings no rounding.
    Sum& sum = sums_[{t.date, std::string(KindWord(kind))}];
    ++sum.count;
    sum.cents += t.cents;
  }
  void Print(bool json) const {
    if (!json) std::cout << tools::CsvLine({"KIND", "DATE", "COUNT", "AMOUNT"});
    bool first = true;
    if (json) std::cout << "[";
    for (const auto& [key, sum] : sums_) {
      const auto& [date, kind] = key;
      std::string amount = tools::AmountText(sum.cents);
      if (!json) {
        std::cout << tools::CsvLine({kind, date, std::to_string(sum.count), amount});
        continue;
      }
      std::cout << (first ? "\n " : ",\n ") << "{\"kind\": " << tools::JsonString(kind)
                << ", \"date\": " << tools::JsonString(date) << ", \"count\": " << sum.count
                << ", \"amount\": " << tools::JsonString(amount) << ", \"cents\": " << sum.cents
                << "}";
      first = false;
    }
    // With no entries the array closes on the same line as "[]"; otherwise the bracket gets a line
    // of its own.
    if (json) std::cout << (first ? "]\n" : "\n]\n");
  }

 private:
  struct Sum {
    int64_t count = 0;
    int64_t cents = 0;
  };
  // The key is date, then kind, and the map's order is the print order: 2026-01-05 checks,
  // 2026-01-05 debits, 2026-01-06 checks.
  std::map<std::tuple<std::string, std::string>, Sum> sums_;
};

bool InRange(const Options& options, const std::string& date) {
  // ISO dates sort as text in calendar order: "2026-02-09" is less than "2026-02-10". Both bounds
  // are inclusive. A transaction without a date passes only when no bound is set.
  if (!options.from.empty() && (date.empty() || date < options.from)) return false;
  if (!options.to.empty() && (date.empty() || date > options.to)) return false;
  return true;
}

// Reads one file's records into the printer or the totals; false when it could not be read.
bool ReadFile(platform::FileSystem& files, platform::Clock& clock, const Options& options,
              const tools::DayFile& file, RecordPrinter* printer, Totals* totals) {
  std::string_view state = tools::StateText(file.state);
  // Called by the readers for each transaction. The caller gives either a printer or totals and
  // passes null for the other, so a record goes to exactly one of them.
  auto visit = [&](const tools::Transaction& t) {
    if (!InRange(options, t.date)) return;
    if (totals != nullptr) {
      totals->Add(file.kind, t);
    } else {
      printer->Record(file.name, state, t);
    }
  };
  try {
    if (file.kind == tools::DayFileKind::kPaperless) {
      // Set before reading, so that a CSV header appears even if no record passes the date range.
      if (printer != nullptr) printer->Columns(tools::PaperlessColumns());
      std::vector<std::string> problems;
      bool read = tools::ReadPaperlessFile(files, file.name, options.full, visit, &problems);
      for (const std::string& problem : problems) {
        std::cerr << "pyxtrans: " << file.name << ": " << problem << "\n";
      }
      // A problem makes the file count as not fully read, although the records already visited
      // stay in the output.
      return read && problems.empty();
    }
    std::vector<std::string> columns = tools::CheckTableColumns(files, clock, file.name);
    if (printer != nullptr) {
      // Checked before the first record is printed, since rows with other fields would not line up
      // under the header. The file is left out and the run goes on. Totals need no common columns,
      // so there the check is skipped.
      if (!printer->SameColumns(columns)) {
        std::cerr << "pyxtrans: " << file.name << ": fields differ from the first table's\n";
        return false;
      }
      printer->Columns(columns);
    }
    // Records visited before an error is raised have already been printed or counted; the false
    // result then turns the exit code to 1.
    tools::ReadCheckTable(files, clock, file.name, options.full, visit);
    return true;
  } catch (const platform::RunTimeError& error) {
    std::cerr << "pyxtrans: " << file.name << ": not a readable check table (" << error.what()
              << ")\n";
    return false;
  }
}

// The files the records come from: those named (each found among the day files, so that its
// state is known), or every day file of the kind asked for.
bool ChooseFiles(const Options& options, const std::vector<tools::DayFile>& found,
                 std::vector<tools::DayFile>* chosen) {
  auto upper = [](std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  if (options.names.empty()) {
    for (const tools::DayFile& f : found) {
      // A marker without its day file has no records to read.
      if (f.kind == tools::DayFileKind::kMarkerOnly) continue;
      if (!options.kind || f.kind == *options.kind) chosen->push_back(f);
    }
    return true;
  }
  // A name that fails is reported and skipped. The other files are still read, and the false
  // result only changes the exit code.
  bool all_found = true;
  for (const std::string& name : options.names) {
    const tools::DayFile* match = nullptr;
    for (const tools::DayFile& f : found) {
      // Names match without regard to case, so c50ab123.dbf finds C50AB123.DBF.
      if (upper(f.name) == upper(name) && f.kind != tools::DayFileKind::kMarkerOnly) match = &f;
    }
    if (match == nullptr) {
      std::cerr << "pyxtrans: " << name << ": no such day file (a *.DBF or *.CLV here)\n";
      all_found = false;
      continue;
    }
    if (options.kind && match->kind != *options.kind) {
      std::cerr << "pyxtrans: " << name << ": not of the kind asked for\n";
      all_found = false;
      continue;
    }
    // The entry is copied, so a file named twice is read and printed or counted twice.
    chosen->push_back(*match);
  }
  return all_found;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerInfoRequest(argc, argv, "pyxtrans", kUsage)) return 0;
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return kBadUsage;
  }
  platform::PosixFileSystem files(options.directory);
  platform::HostClock clock;
  std::vector<tools::DayFile> found;
  try {
    found = tools::FindDayFiles(files, clock);
  } catch (const platform::RunTimeError& error) {
    std::cerr << "pyxtrans: " << options.directory << ": cannot be listed (" << error.what()
              << ")\n";
    return kUnreadable;
  }
  // A file name, a kind or a date bound asks for records. --json or --full alone still gives the
  // list of day files.
  bool records =
      !options.names.empty() || options.kind || !options.from.empty() || !options.to.empty();
  if (!options.totals && !records) return List(files, clock, options);
  std::vector<tools::DayFile> chosen;
  bool all_read = ChooseFiles(options, found, &chosen);
  if (options.totals) {
    Totals totals;
    for (const tools::DayFile& f : chosen) {
      // ReadFile stands to the left of the && so that it runs for every file; the other way round,
      // the first failure would stop the reading of all later ones.
      all_read = ReadFile(files, clock, options, f, nullptr, &totals) && all_read;
    }
    totals.Print(options.json);
    return all_read ? 0 : kUnreadable;
  }
  bool mixed = false;
  // Comparing each kind with the first one is enough to find a mixture. It is tested before any
  // output, because one header cannot serve both kinds. Totals have returned by now, so they may
  // cover both in one run.
  for (const tools::DayFile& f : chosen) mixed = mixed || f.kind != chosen.front().kind;
  if (mixed) {
    std::cerr << "pyxtrans: check tables and paperless files have different columns; choose "
                 "one with --kind checks or --kind debits\n";
    return kBadUsage;
  }
  {
    // The printer lives only in this block; its destructor closes the JSON array at the end of it.
    RecordPrinter printer(options.json);
    // Without --kind it is unknown which columns an empty run would have, so no header is printed.
    // JSON needs none: the destructor writes an empty array.
    if (chosen.empty() && !options.json && options.kind) {
      // An empty listing still has its header, so a reader sees the columns.
      printer.Columns(*options.kind == tools::DayFileKind::kPaperless
                          ? tools::PaperlessColumns()
                          : tools::StandardCheckColumns());
    }
    for (const tools::DayFile& f : chosen) {
      // As with the totals, the call comes first so that one unreadable file does not keep the
      // rest from being printed.
      all_read = ReadFile(files, clock, options, f, &printer, nullptr) && all_read;
    }
  }
  return all_read ? 0 : kUnreadable;
}
