// Lists the payment doors' day files of the door directory, pending and sent, and prints their
// records as CSV.
//
//   pyxtrans                      the day files and sent markers, with their record counts
//   pyxtrans [--full] FILE...     the records of day files as CSV
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files_posix.h"
#include "platform/program_info.h"
#include "platform/run_time_error.h"
#include "tools/transaction_files.h"
#include "tools/whole_file.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pyxtrans                   list the day files of the current directory\n"
    "       pyxtrans [--full] FILE...  print their records as CSV\n"
    "\n"
    "Run it in the door directory. The list shows each check table (*.DBF) and paperless\n"
    "file (*.CLV) of the payment doors, whether it is pending or was sent (a *.SNT marker\n"
    "beside it), and its number of records; markers whose data file is gone are listed too.\n"
    "The CSV masks Social Security, licence and account numbers and birth dates but for\n"
    "their last four characters; --full prints them whole.\n";

constexpr std::string_view kFullOption = "--full";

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

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

int List(platform::FileSystem& files, platform::Clock& clock) {
  std::vector<tools::DayFile> found = tools::FindDayFiles(files, clock);
  if (found.empty()) {
    std::cout << "No day files here.\n";
    return 0;
  }
  std::cout << Padded("FILE", 14) << Padded("KIND", 13) << Padded("STATE", 9) << "RECORDS\n";
  for (const tools::DayFile& f : found) {
    std::string records = f.kind == tools::DayFileKind::kMarkerOnly ? "-"
                          : f.records < 0                           ? "unreadable"
                                                                    : std::to_string(f.records);
    std::cout << Padded(f.name, 14) << Padded(KindText(f.kind), 13)
              << Padded(f.sent ? "sent" : "pending", 9) << records << "\n";
  }
  return 0;
}

bool IsPaperless(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.ends_with(".CLV");
}

// Prints one file's records; false when it could not be read.
bool Print(platform::FileSystem& files, platform::Clock& clock, const std::string& name,
           bool full) {
  if (!files.Exists(name)) {
    std::cerr << "pyxtrans: " << name << ": no such file\n";
    return false;
  }
  try {
    if (IsPaperless(name)) {
      std::string contents;
      if (!tools::ReadWhole(files.HostPath(name), &contents)) {
        std::cerr << "pyxtrans: " << name << ": cannot be read\n";
        return false;
      }
      std::vector<std::string> problems;
      std::cout << tools::PaperlessCsv(contents, full, &problems);
      for (const std::string& problem : problems) std::cerr << name << ": " << problem << "\n";
      return problems.empty();
    }
    std::cout << tools::CheckTableCsv(files, clock, name, full);
    return true;
  } catch (const platform::RunTimeError& error) {
    std::cerr << "pyxtrans: " << name << ": not a readable check table (" << error.what() << ")\n";
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerInfoRequest(argc, argv, "pyxtrans", kUsage)) return 0;
  platform::PosixFileSystem files(".");
  platform::HostClock clock;
  bool full = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == kFullOption) {
      full = true;
    } else if (arg.starts_with("-")) {
      std::cerr << "pyxtrans: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else {
      names.push_back(arg);
    }
  }
  if (names.empty()) return List(files, clock);
  bool all_read = true;
  for (const std::string& name : names) all_read = Print(files, clock, name, full) && all_read;
  return all_read ? 0 : 1;
}
