#ifndef PYXSYSOP_CLOSE_OUT_H_
#define PYXSYSOP_CLOSE_OUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/day_file_name.h"
#include "platform/clock.h"

namespace platform {
class Environment;
class FileSystem;
struct DirEntry;
}  // namespace platform

namespace pyxsysop {

class ControlCenter;

using kit::kArchiveExtension;
constexpr std::string_view kDefaultArchiver = "PKZIP.EXE";
// The byte of PYXSYSOP.LOG that a running close-out holds, so that two never pack or send the
// same files (the log itself is only ever appended to, far below it).
constexpr int64_t kCloseOutGateOffset = 0x3FFFFF00;
constexpr int64_t kCloseOutGateLength = 1;

// The files a DOS pattern matches (none: empty). A directory that cannot be searched ends the
// program with its DOS error.
std::vector<platform::DirEntry> FindFiles(platform::FileSystem& files, const std::string& pattern);
// Removes a file; one that cannot be removed is reported with the reason.
void RemoveFile(ControlCenter& center, const std::string& name);

// Packs every pending file of the current kind with the archiver and marks it sent, then dials
// and uploads the archives.
void CloseOut(ControlCenter& center);

// Removes sent markers of the current kind older than a week, with the data files they mark.
void PurgeSent(ControlCenter& center);

// The archiver's command tail for the file base: CMDLINE upper-cased with its markers replaced
// in rounds (the first "@ZIPFILE@" by base.ZIP, the first "@DATAFILE@" by base + extension,
// until a round finds no "@DATAFILE@"), or "base.ZIP base<extension>" when CMDLINE is empty.
std::string PackerCommandTail(std::string_view cmd_line, std::string_view base,
                              std::string_view extension);

// The archiver to run: PACKER when that file exists, else PKZIP.EXE found in the current
// directory or along PATH as any program run is found (platform::FindProgram; its host path),
// else empty.
std::string FindArchiver(platform::FileSystem& files, const platform::Environment& env,
                         std::string_view packer);

// A month or day character of a file name, as the day files spell them.
struct NameDate {
  char month;
  char day;
};

// The purge cutoff: today minus seven days.
NameDate PurgeCutoff(const platform::DateTime& today);

// True when a name dated "name" (its first two characters) is older than the cutoff. Character
// codes order 1-9 before A-C and A-V; at the turn of the year a January name is newer than a
// December cutoff, and with a January cutoff every other month belongs to the year before,
// except a name of today's month up to today, which is never purged.
bool OlderThanCutoff(NameDate name, NameDate cutoff, NameDate today);

}  // namespace pyxsysop

#endif  // PYXSYSOP_CLOSE_OUT_H_
