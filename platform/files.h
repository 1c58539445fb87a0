#ifndef PLATFORM_FILES_H_
#define PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

// DOS error codes. Every file operation returns one (0 = success); errno becomes one of these
// in exactly one helper of the POSIX implementation.
namespace dos {
constexpr uint16_t kOk = 0;
constexpr uint16_t kInvalidFunction = 1;  // also: locking not supported on this file
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kNotEnoughMemory = 8;
constexpr uint16_t kNotSameDevice = 17;
constexpr uint16_t kNoMoreFiles = 18;
constexpr uint16_t kSeekError = 25;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kDiskFull = 39;
constexpr uint16_t kFileExists = 80;
constexpr uint16_t kReadFault = 100;   // disk read error
constexpr uint16_t kWriteFault = 101;  // disk write error
constexpr uint16_t kFileNotOpen = 103;
// A file to be written is a symbolic link: never followed, so nothing is written through it
// (the code the host's later systems give a name that cannot be resolved).
constexpr uint16_t kLinkRefused = 1921;
}  // namespace dos

// A DOS error code in plain words, with its number: "file not found (DOS error 2)".
std::string DosErrorText(uint16_t code);

enum class Access : uint8_t { kRead, kWrite, kReadWrite };
// Share modes between opens of one file (in this or any process). Compatibility mode is
// treated as deny-none.
enum class Share : uint8_t { kCompatibility, kDenyAll, kDenyWrite, kDenyRead, kDenyNone };
// Files holding transactions, logs or archives are kPrivate: created without world access.
enum class Privacy : uint8_t { kPublic, kPrivate };

// DOS directory attributes.
namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolume = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace attr

// One open file. Positions are byte offsets from the start.
class File {
 public:
  virtual ~File() = default;
  // Reads up to len bytes; *got < len only at the end of the file.
  [[nodiscard]] virtual uint16_t Read(void* buf, size_t len, size_t* got) = 0;
  // Writes all len bytes or fails.
  [[nodiscard]] virtual uint16_t Write(const void* buf, size_t len) = 0;
  [[nodiscard]] virtual uint16_t Seek(int64_t offset) = 0;
  [[nodiscard]] virtual uint16_t SeekEnd() = 0;
  virtual int64_t Tell() const = 0;
  [[nodiscard]] virtual uint16_t Size(int64_t* size) = 0;
  // The size the open found, or -1 when it did not look. A reader right after the open (a
  // table's structure) takes it instead of asking again: each look is a round trip on a file
  // server.
  virtual int64_t size_at_open() const { return -1; }
  // Cuts the file at the current position.
  [[nodiscard]] virtual uint16_t Truncate() = 0;
  // Byte-range locks, never waiting: a conflict with another open of the file (in this or any
  // process) answers kLockViolation at once. Ranges beyond the end of the file are allowed.
  // As in DOS, a range may not overlap one this open already holds, and Unlock must name a
  // held range exactly (else kLockViolation).
  [[nodiscard]] virtual uint16_t Lock(int64_t offset, int64_t length) = 0;
  [[nodiscard]] virtual uint16_t Unlock(int64_t offset, int64_t length) = 0;
  // Pushes written data to the system (DOS commit).
  [[nodiscard]] virtual uint16_t Commit() = 0;
  // Makes sure the file can grow by bytes past its end: the host's limit on file sizes allows
  // it and the disk space is set aside for the file (kDiskFull when either is short). The size
  // itself stays; later writes that grow the file into the space cannot meet a full disk.
  [[nodiscard]] virtual uint16_t Reserve(int64_t bytes) = 0;
};

// One directory entry as DOS search reports it.
struct DirEntry {
  std::string name;  // as spelled on disk
  uint8_t attributes = 0;
  int64_t size = 0;
  DateTime modified;
  uint16_t dos_date = 0;  // (year-1980)<<9 | month<<5 | day
  uint16_t dos_time = 0;  // hour<<11 | minute<<5 | second/2
};

// DOS paths: "\" and "/" separate; each component is found case-insensitively; a new file gets
// the name as spelled. A path that begins with "/" is a host path. A drive prefix needs an
// explicit mapping, else kPathNotFound.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  [[nodiscard]] virtual uint16_t Open(std::string_view path, Access access, Share share,
                                      std::unique_ptr<File>* out) = 0;
  // Opens for writing (any access but kRead), Create and OpenAppend never follow a symbolic
  // link at the path's last component: a link there is kLinkRefused.
  // Creates the file, or truncates an existing one; opened read/write, deny none.
  [[nodiscard]] virtual uint16_t Create(std::string_view path, Privacy privacy,
                                        std::unique_ptr<File>* out) = 0;
  // Opens a file for appending (deny none), creating it with privacy when it is missing and
  // never cutting it. Every Write lands whole at the end of the file as it is at that moment,
  // so writers on several nodes never mix or overwrite each other's lines.
  [[nodiscard]] virtual uint16_t OpenAppend(std::string_view path, Privacy privacy,
                                            std::unique_ptr<File>* out) = 0;
  // True when the path names a file (not a directory).
  virtual bool Exists(std::string_view path) = 0;
  [[nodiscard]] virtual uint16_t Delete(std::string_view path) = 0;
  // Renames or moves within one drive; an existing target is kAccessDenied, as in DOS.
  [[nodiscard]] virtual uint16_t Rename(std::string_view from, std::string_view to) = 0;
  [[nodiscard]] virtual uint16_t Stat(std::string_view path, DirEntry* out) = 0;
  // DOS wildcard search (? and *, 8.3 rules, case-insensitive) in the pattern's directory.
  // Entries whose attributes need bits outside attr_mask (hidden, system, directory) are left
  // out, as DOS does. No match gives kNoMoreFiles (or kPathNotFound for a missing directory).
  // Entries come in name order (ignoring case); "." and ".." are not reported.
  [[nodiscard]] virtual uint16_t Find(std::string_view pattern, uint8_t attr_mask,
                                      std::vector<DirEntry>* out) = 0;
  // The host path a DOS path resolves to (for handing names to host programs); empty when it
  // cannot be resolved.
  virtual std::string HostPath(std::string_view path) = 0;
};

// True when a file name matches a DOS wildcard pattern, 8.3 style: the parts before and after
// the last dot are matched separately, "?" matches any one character (or nothing at the end of
// a part), "*" matches the rest of its part; letter case is ignored. "*.*" also matches names
// without a dot, "*" only those.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// DOS packed date (year-1980)<<9 | month<<5 | day and time hour<<11 | minute<<5 | second/2.
// Dates before 1980 are packed as 1980-01-01, dates after 2107 as 2107-12-31.
uint16_t DosDate(const DateTime& t);
uint16_t DosTime(const DateTime& t);

// Reads a DOS text file line by line: CR LF, LF or a lone CR ends a line, a 1Ah byte ends the
// text, a last line without a line end is still a line. A line longer than max_line is cut to
// max_line and the rest of it skipped.
class TextReader {
 public:
  explicit TextReader(File& file, size_t max_line = 255);
  // False at the end of the text. *error is set on a read failure (then false too).
  bool ReadLine(std::string* line, uint16_t* error);

 private:
  bool Fill(uint16_t* error);
  File& file_;
  size_t max_line_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;       // no more text: end of file or 1Ah seen
  bool after_cr_ = false;  // the last line ended with CR: an LF right after it belongs to it
};

// Text the system writes ends each line with CR LF.
constexpr std::string_view kDosLineEnd = "\r\n";
// A 1Ah byte ends a text file: whatever follows it is read by no one.
constexpr char kEndOfText = 0x1A;

}  // namespace platform

#endif  // PLATFORM_FILES_H_
