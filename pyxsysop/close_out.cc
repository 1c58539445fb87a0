/*
 * Packs a merchant's pending day files with an external archiver and hands over to the upload; a
 * separate purge removes old sent markers with their data. The state lives in the directory: a
 * data file without a marker of the same base name is pending, and PackFile writes that marker
 * only after the archiver succeeds. CloseOut locks a byte of the log for its whole run and
 * PackFile one of the day file, both through HeldGate. A failure either leaves one file pending
 * while the loop goes on, ends the program through End, or throws a RunTimeError.
 */
#include "pyxsysop/close_out.h"

#include <memory>
#include <vector>

#include "kit/day_file_name.h"
#include "kit/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/letter_case.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/run_time_error.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/dialer.h"
#include "pyxsysop/sftp_delivery.h"

namespace pyxsysop {

namespace {

constexpr std::string_view kZipMarker = "@ZIPFILE@";
constexpr std::string_view kDataMarker = "@DATAFILE@";
// Day file names begin with a month character, a day character and one more, followed by the
// five-character merchant code, as in 3E0ABCDE. Three wildcards leave the code to select the
// files.
constexpr std::string_view kAnyDatePrefix = "???";
constexpr uint8_t kAnyAttributes = platform::attr::kReadOnly | platform::attr::kHidden |
                                   platform::attr::kSystem | platform::attr::kArchive;
constexpr int kPurgeAgeDays = 7;
constexpr char kJanuary = '1';
constexpr char kDecember = 'C';
// A door holds a day file's gate only while it stores one record: a busy gate is tried again
// for a few seconds before the file is left for the next run.
constexpr int kGateTries = 20;
constexpr uint32_t kGateRetryMs = 250;
constexpr std::string_view kAnotherCloseOut =
    "Another close-out is running in this directory; try again when it has ended.";

// The archiver's DOS errors that leave the file pending and let the close-out go on.
struct KnownError {
  uint16_t code;
  std::string_view message;  // after the program name for "not found"
};
constexpr KnownError kKnownErrors[] = {
    {platform::dos::kPathNotFound, "Path Not Found!"},
    {platform::dos::kAccessDenied, "Access Denied!"},
    {platform::dos::kNotEnoughMemory, "Not Enough Memory!"},
};

bool ReplaceFirst(std::string& text, std::string_view marker, std::string_view replacement) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return false;
  text.replace(at, marker.size(), replacement);
  return true;
}

std::string BaseName(std::string_view file_name) {
  return std::string(file_name.substr(0, file_name.find('.')));
}

using platform::Upper;

// What the SysOp is told is missing when the archiver cannot be found.
std::string ArchiverNameShown(const ControlCenter& center, const std::string& program) {
  if (!program.empty()) return program;
  return center.config().packer.empty() ? std::string(kDefaultArchiver) : center.config().packer;
}

// Later runs ask only whether the marker exists, so it stays empty and is closed on return. A
// failure throws, because going on would leave a packed file that still looks pending.
void CreateMarker(ControlCenter& center, const std::string& base) {
  std::unique_ptr<platform::File> marker;
  uint16_t error = center.host().files->Create(base + std::string(kit::kSentMarkerExtension),
                                               platform::Privacy::kPrivate, &marker);
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

// An exclusive byte-range lock on one byte of an open file, never waiting, released when it
// goes out of scope.
class HeldGate {
 public:
  HeldGate() = default;
  HeldGate(const HeldGate&) = delete;
  HeldGate& operator=(const HeldGate&) = delete;
  ~HeldGate() {
    // file_ is set only once the lock is held, so a gate that was never taken unlocks nothing. The
    // unlock comes before the member closes the file.
    if (file_) (void)file_->Unlock(offset_, length_);
  }

  // Opens the file and takes the byte, up to tries times with pause_ms between them: the DOS
  // error of the open, kLockViolation while someone else holds it, or kOk.
  uint16_t Take(platform::FileSystem& files, platform::Clock& clock, std::string_view path,
                int64_t offset, int64_t length, int tries, uint32_t pause_ms) {
    std::unique_ptr<platform::File> file;
    uint16_t error =
        files.Open(path, platform::Access::kReadWrite, platform::Share::kDenyNone, &file);
    if (error != platform::dos::kOk) return error;
    // tries has to be at least 1, as the lock is attempted only inside this loop.
    for (int i = 0; i < tries; ++i) {
      if (i > 0) clock.DelayMs(pause_ms);
      error = file->Lock(offset, length);
      if (error == platform::dos::kOk) {
        file_ = std::move(file);
        offset_ = offset;
        length_ = length;
        return error;
      }
      // Waiting helps only against another holder; a different error is returned at once.
      if (error != platform::dos::kLockViolation) return error;
    }
    return error;
  }

 private:
  std::unique_ptr<platform::File> file_;
  int64_t offset_ = 0;
  int64_t length_ = 0;
};

// Packs one pending file; a failure the close-out can go past leaves it pending. The day file's
// gate is held from before the archiver reads it until its sent marker exists, so no door
// appends to a file that is packed or about to be marked.
void PackFile(ControlCenter& center, const std::string& file_name) {
  std::string base = BaseName(file_name);
  center.Report("Closing " + file_name + "...");
  // Declared at function scope so that it outlives both the archiver run and CreateMarker. Were it
  // dropped between them, a door could add a record that the archive lacks and the marker would
  // then hide.
  HeldGate gate;
  uint16_t gate_error =
      gate.Take(*center.host().files, *center.host().clock, file_name, kit::kDayFileGateOffset,
                kit::kDayFileGateLength, kGateTries, kGateRetryMs);
  if (gate_error != platform::dos::kOk) {
    center.delivery().LeftPending(file_name, gate_error == platform::dos::kLockViolation
                                                 ? "a door is storing into it"
                                                 : platform::DosErrorText(gate_error));
    return;
  }
  std::string tail = PackerCommandTail(center.config().cmd_line, base, center.DataExtension());
  std::string program =
      FindArchiver(*center.host().files, *center.host().env, center.config().packer);
  // Console text still buffered could otherwise show up after the archiver's own output.
  center.host().console->Flush();
  platform::RunResult result = center.host().processes->Run(program, tail);
  // Both have to be zero: dos_error tells whether the program could be run, exit_code what it
  // returned.
  if (result.dos_error == platform::dos::kOk && result.exit_code == 0) {
    CreateMarker(center, base);
    center.delivery().Packed(file_name, base + std::string(kArchiveExtension));
    return;
  }
  if (result.dos_error == platform::dos::kFileNotFound) {
    center.PrintLine(ArchiverNameShown(center, program) + " not found!");
    center.delivery().LeftPending(file_name, "the archiver was not found");
    return;
  }
  for (const KnownError& known : kKnownErrors) {
    if (result.dos_error != known.code) continue;
    center.PrintLine(known.message);
    center.delivery().LeftPending(file_name, platform::DosErrorText(known.code));
    return;
  }
  // Reached for a DOS error outside the table and for an archiver that ran but returned nonzero.
  // The errorlevel is shown as its low byte, so 257 appears as 1. Unlike the cases above, this
  // ends the program with the remaining files untouched.
  center.Report("DOS Error: " + std::to_string(result.dos_error) +
                " Errorlevel: " + std::to_string(result.exit_code & 0xFF));
  center.End(exit_code::kArchiver);
}

}  // namespace

std::vector<platform::DirEntry> FindFiles(platform::FileSystem& files, const std::string& pattern) {
  std::vector<platform::DirEntry> found;
  uint16_t error = files.Find(pattern, kAnyAttributes, &found);
  // A search without a match may end with kNoMoreFiles, which here counts as an empty list.
  if (error != platform::dos::kOk && error != platform::dos::kNoMoreFiles) {
    throw platform::RunTimeError(error);
  }
  return found;
}

void RemoveFile(ControlCenter& center, const std::string& name) {
  if (uint16_t error = center.host().files->Delete(name); error != platform::dos::kOk) {
    center.Report("Could not remove " + name + ": " + platform::DosErrorText(error));
  }
}

std::string PackerCommandTail(std::string_view cmd_line, std::string_view base,
                              std::string_view extension) {
  std::string archive = std::string(base) + std::string(kArchiveExtension);
  std::string data = std::string(base) + std::string(extension);
  if (cmd_line.empty()) return archive + " " + data;
  // Upper-casing lets @zipfile@ match, and it raises the switches too: -a becomes -A.
  std::string tail = kit::UpperCase(cmd_line);
  // The loop ends because a round that continues has used up one data marker, provided base and
  // extension contain none. With two archive markers and one data marker, round one replaces one
  // of each; round two replaces the second archive marker and stops.
  for (;;) {
    ReplaceFirst(tail, kZipMarker, archive);
    if (!ReplaceFirst(tail, kDataMarker, data)) break;
  }
  return tail;
}

std::string FindArchiver(platform::FileSystem& files, const platform::Environment& env,
                         std::string_view packer) {
  if (!packer.empty() && files.Exists(packer)) return std::string(packer);
  platform::FoundProgram found = platform::FindProgram(files, env, kDefaultArchiver);
  // One that may not be run is still the archiver: its run then reports access denied.
  return found.error == platform::dos::kOk ? found.path : found.refused;
}

NameDate PurgeCutoff(const platform::DateTime& today) {
  // Counting in days carries over month and year ends: 3 January gives 27 December, characters C
  // and R. The year is dropped, which is why OlderThanCutoff treats the turn of the year
  // specially.
  int year, month, day;
  platform::CivilFromDays(
      platform::DaysFromCivil(today.year, today.month, today.day) - kPurgeAgeDays, &year, &month,
      &day);
  return {kit::MonthCharacter(month), kit::DayCharacter(day)};
}

bool OlderThanCutoff(NameDate name, NameDate cutoff, NameDate today) {
  char month = Upper(name.month);
  char day = Upper(name.day);
  // In the first week of January the cutoff lies in December, and a new name's 1 would otherwise
  // compare below C and look old.
  if (cutoff.month == kDecember && month == kJanuary) return false;
  if (cutoff.month == kJanuary && month != kJanuary) {
    // On 5 February the cutoff is 29 January: 24 is yesterday's and stays, while 2A would be 10
    // February, still to come, so it counts as last year's and goes.
    bool this_month_so_far = month == today.month && day <= today.day;
    return !this_month_so_far;
  }
  if (month != cutoff.month) return month < cutoff.month;
  return day < cutoff.day;
}

void PurgeSent(ControlCenter& center) {
  platform::DateTime now = center.host().clock->Now();
  NameDate cutoff = PurgeCutoff(now);
  NameDate today{kit::MonthCharacter(now.month), kit::DayCharacter(now.day)};
  platform::FileSystem& files = *center.host().files;
  std::string pattern =
      std::string(kAnyDatePrefix) + center.MerchantCode() + std::string(kit::kSentMarkerExtension);
  // The search goes by marker, so a data file that was never marked sent is not touched, however
  // old. The list is complete before the first removal.
  for (const platform::DirEntry& marker : FindFiles(files, pattern)) {
    if (marker.name.size() < 2) continue;
    if (!OlderThanCutoff({marker.name[0], marker.name[1]}, cutoff, today)) continue;
    center.Report("Purging " + marker.name + "...");
    RemoveFile(center, marker.name);
    std::string data = BaseName(marker.name) + std::string(center.DataExtension());
    if (files.Exists(data)) {
      center.Report("Purging " + data + "...");
      RemoveFile(center, data);
    }
  }
}

void CloseOut(ControlCenter& center) {
  const std::string& code = center.MerchantCode();
  if (!kit::IsMerchantCode(code)) {
    std::string key = center.options().paperless_mode ? "PLMERCHANTCODE" : "MERCHANTCODE";
    center.Colour(colour::kLightRed);
    center.ReportFailure(key + (code.empty() ? " is not set" : " \"" + code + "\" is not usable") +
                         " in the configuration: it must be 5 letters or digits. Nothing was "
                         "closed out.");
    // The code below relies on End not returning, or the run would go on with the bad code.
    center.End(exit_code::kConfiguration);
  }
  HeldGate close_out_gate;
  // One try without a pause, so a second close-out gives up at once. The gate stays in scope until
  // after DialAndUpload, which keeps the upload covered as well.
  uint16_t gate_error =
      close_out_gate.Take(*center.host().files, *center.host().clock, kLogFileName,
                          kCloseOutGateOffset, kCloseOutGateLength, 1, 0);
  if (gate_error == platform::dos::kLockViolation) {
    center.Colour(colour::kLightRed);
    center.ReportFailure(kAnotherCloseOut);
    center.End(exit_code::kAnotherCloseOut);
  }
  if (gate_error != platform::dos::kOk) throw platform::RunTimeError(gate_error);
  std::string_view heading = center.options().paperless_mode
                                 ? "Closing Paperless Transactions..."
                                 : "Closing Vidov Ureve Transactions...";
  center.Colour(colour::kYellow);
  center.PrintLine();
  center.PrintLine(heading);
  center.PrintLine();
  center.LogLine(heading);
  // Settings the delivery cannot use refuse the run before anything is packed.
  if (DeliversBySftp(center)) SftpTargetOfSettings(center);
  platform::FileSystem& files = *center.host().files;
  std::string pattern =
      std::string(kAnyDatePrefix) + center.MerchantCode() + std::string(center.DataExtension());
  for (const platform::DirEntry& pending : FindFiles(files, pattern)) {
    std::string marker = BaseName(pending.name) + std::string(kit::kSentMarkerExtension);
    // Skipping marked files lets a repeated run pack just what is still pending.
    if (files.Exists(marker)) continue;
    PackFile(center, pending.name);
  }
  center.Report("Done...");
  DialAndUpload(center);
}

}  // namespace pyxsysop
