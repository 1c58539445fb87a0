#ifndef TABLE_DOS_FILE_H_
#define TABLE_DOS_FILE_H_

// One open file of the table storage: opened by a DOS access mode byte, read and written in
// bytes at explicit positions, with the one locked byte region it may hold. Every failure is
// raised as a run-time error carrying the DOS error code.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/source_place.h"
#include "table/table_errors.h"

namespace table {

// DOS open mode bytes: access in the low bits, sharing in bits 4 to 6.
constexpr uint8_t kModeCreate = 0x02;  // read and write, compatibility mode (not shared)
constexpr uint8_t kModeShared = 0x42;  // read and write, others may read and write

// Opens the file at path as a table opens it with kModeShared, for a program that keeps the
// file itself and hands it to the table (DbfTable::OpenIn).
uint16_t OpenShared(platform::FileSystem& files, std::string_view path,
                    std::unique_ptr<platform::File>* out);

class DosFile {
 public:
  DosFile(platform::FileSystem& files, std::string name, uint8_t mode);
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  const std::string& name() const { return name_; }
  uint8_t mode() const { return mode_; }
  bool is_open() const { return file_ != nullptr; }
  // A file opened with a sharing mode takes byte-range locks; others never lock.
  bool shared() const { return shared_; }
  void MarkNotShared() { shared_ = false; }
  // The first lock request stands for a probe of the locking: when the system answers that it
  // has no byte-range locks (DOS 1), the file is not shared from then on and the request
  // succeeds, as every later one does.
  void ProbeOnFirstLock() { probe_pending_ = shared_; }
  uint16_t last_error() const { return last_error_; }

  // Open the existing file with the mode, or create (replace) it. Raise on failure.
  void Open();
  // Takes a file another part of the program already opened with this mode (a day file whose
  // gate a door holds) instead of opening one. The file is shared: Close lets go of it, and it
  // closes when its last holder does.
  void Adopt(std::shared_ptr<platform::File> file);
  // Opens the existing file with the mode; returns the DOS code (0 when open) without raising.
  uint16_t TryOpen();
  void Create();
  // Releases the held region and closes; a closed file is left alone.
  void Close();

  // Reads up to len bytes at offset; returns how many arrived (fewer only at the end).
  size_t ReadAt(int64_t offset, void* buf, size_t len);
  // Reads exactly len bytes at offset; a short read is a read fault.
  void ReadExactAt(int64_t offset, void* buf, size_t len);
  void WriteAt(int64_t offset, const void* buf, size_t len);
  int64_t Size();
  // The size the open found, or -1 when it did not look (then Size asks).
  int64_t SizeAtOpen() const;

  // The one held region. Asking again for the held region succeeds at once and counts a nested
  // request; asking for another while one is held is refused like a conflict. Returns the DOS
  // code (0 when locked); never raises, so callers can retry.
  uint16_t LockRegion(int64_t offset, int64_t length);
  // Counts one request back; the region is released when the count returns to 0.
  void UnlockRegion();
  // Gives up the held region whatever the count.
  void ReleaseRegion();
  bool holds_region() const { return held_.locked; }
  int64_t held_offset() const { return held_.offset; }

  // Locks outside the bookkeeping (the header region). Return the DOS code.
  uint16_t LockDirect(int64_t offset, int64_t length);
  uint16_t UnlockDirect(int64_t offset, int64_t length);

 private:
  struct Region {
    bool locked = false;
    int64_t offset = 0;
    int64_t length = 0;
    int count = 0;
  };

  // Records a result as the last error and raises it when it is a failure.
  void Check(uint16_t code, platform::SourcePlace where = platform::SourcePlace::current());

  platform::FileSystem& files_;
  std::string name_;
  uint8_t mode_;
  bool shared_;
  bool probe_pending_ = false;
  uint16_t last_error_ = 0;
  std::shared_ptr<platform::File> file_;
  Region held_;
};

}  // namespace table

#endif  // TABLE_DOS_FILE_H_
