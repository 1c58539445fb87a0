/*
 * Wraps one platform file behind DOS mode bytes and turns failing codes into run-time errors.
 * Opening, reading, writing and sizing pass their results through Check; TryOpen and the lock
 * calls return the code instead, so a caller can retry. Nested region locks are counted in held_
 * and reach the file through LockDirect, which also serves locks kept outside that count. Once
 * shared_ is false, lock requests succeed without touching the file.
 */
#include "table/dos_file.h"

#include <iterator>
#include <utility>

namespace table {
namespace {

constexpr uint8_t kAccessMask = 0x07;
constexpr int kShareShift = 4;
constexpr uint8_t kShareMask = 0x07;
// A mode above this asks for a sharing mode.
constexpr uint8_t kHighestUnsharedMode = 8;

platform::Access AccessOf(uint8_t mode) {
  switch (mode & kAccessMask) {
    case 0:
      return platform::Access::kRead;
    case 1:
      return platform::Access::kWrite;
    default:
      return platform::Access::kReadWrite;
  }
}

platform::Share ShareOf(uint8_t mode) {
  // Indexed by the sharing bits: 0x42 shifted right by 4 gives 4, deny none. Values 5 to 7 have no
  // entry and fall back to compatibility.
  static constexpr platform::Share kShares[] = {
      platform::Share::kCompatibility, platform::Share::kDenyAll, platform::Share::kDenyWrite,
      platform::Share::kDenyRead, platform::Share::kDenyNone};
  uint8_t share = (mode >> kShareShift) & kShareMask;
  if (share >= std::size(kShares)) return platform::Share::kCompatibility;
  return kShares[share];
}

}  // namespace

uint16_t OpenShared(platform::FileSystem& files, std::string_view path,
                    std::unique_ptr<platform::File>* out) {
  return files.Open(path, AccessOf(kModeShared), ShareOf(kModeShared), out);
}

DosFile::DosFile(platform::FileSystem& files, std::string name, uint8_t mode)
    : files_(files), name_(std::move(name)), mode_(mode), shared_(mode > kHighestUnsharedMode) {}

DosFile::~DosFile() = default;

void DosFile::Check(uint16_t code, platform::SourcePlace where) {
  // Recorded before the raise, so last_error still tells the code to whoever catches it.
  last_error_ = code;
  CheckFileResult(code, where);
}

void DosFile::Open() { Check(TryOpen()); }

uint16_t DosFile::TryOpen() {
  std::unique_ptr<platform::File> opened;
  last_error_ = files_.Open(name_, AccessOf(mode_), ShareOf(mode_), &opened);
  // Assigned even when the open failed, so an earlier file is not mistaken for the one asked for.
  file_ = std::move(opened);
  return last_error_;
}

void DosFile::Adopt(std::shared_ptr<platform::File> file) {
  last_error_ = platform::dos::kOk;
  file_ = std::move(file);
}

void DosFile::Create() {
  // Tables hold bank and identity numbers: no access for others.
  std::unique_ptr<platform::File> created;
  uint16_t code = files_.Create(name_, platform::Privacy::kPrivate, &created);
  file_ = std::move(created);
  Check(code);
}

void DosFile::Close() {
  if (!file_) return;
  // Must come before the reset: an adopted file may stay open with its other holder, and the lock
  // would stay with it.
  ReleaseRegion();
  file_.reset();
}

size_t DosFile::ReadAt(int64_t offset, void* buf, size_t len) {
  if (!file_) Check(platform::dos::kFileNotOpen);
  Check(file_->Seek(offset));
  size_t got = 0;
  Check(file_->Read(buf, len, &got));
  return got;
}

void DosFile::ReadExactAt(int64_t offset, void* buf, size_t len) {
  if (ReadAt(offset, buf, len) < len) Check(platform::dos::kReadFault);
}

void DosFile::WriteAt(int64_t offset, const void* buf, size_t len) {
  if (!file_) Check(platform::dos::kFileNotOpen);
  Check(file_->Seek(offset));
  Check(file_->Write(buf, len));
}

int64_t DosFile::Size() {
  if (!file_) Check(platform::dos::kFileNotOpen);
  int64_t size = 0;
  Check(file_->Size(&size));
  return size;
}

int64_t DosFile::SizeAtOpen() const { return file_ ? file_->size_at_open() : -1; }

uint16_t DosFile::LockRegion(int64_t offset, int64_t length) {
  if (!shared_) return platform::dos::kOk;
  if (held_.locked) {
    if (held_.offset != offset || held_.length != length) return platform::dos::kLockViolation;
    ++held_.count;
    return platform::dos::kOk;
  }
  uint16_t code = LockDirect(offset, length);
  // LockDirect can also succeed by finding that there is no locking; shared_ is then false and no
  // region is recorded, as none was locked.
  if (code == platform::dos::kOk && shared_) held_ = Region{true, offset, length, 1};
  return code;
}

void DosFile::UnlockRegion() {
  if (!held_.locked) return;
  // After two LockRegion calls for the same region, the first call here lowers the count to 1 and
  // keeps the lock.
  if (--held_.count > 0) return;
  ReleaseRegion();
}

void DosFile::ReleaseRegion() {
  if (!held_.locked) return;
  // Clears the record first, so the region counts as given up whatever the unlock answers.
  Region region = std::exchange(held_, Region{});
  // A release that fails leaves nothing to do: the lock ends with the file at the latest.
  if (file_) last_error_ = file_->Unlock(region.offset, region.length);
}

uint16_t DosFile::LockDirect(int64_t offset, int64_t length) {
  if (!shared_) return platform::dos::kOk;
  if (!file_) return platform::dos::kFileNotOpen;
  last_error_ = file_->Lock(offset, length);
  // The first request uses up the probe whatever its answer; a later code 1 is returned as a
  // failure.
  if (std::exchange(probe_pending_, false) && last_error_ == platform::dos::kInvalidFunction) {
    MarkNotShared();
    return platform::dos::kOk;
  }
  return last_error_;
}

uint16_t DosFile::UnlockDirect(int64_t offset, int64_t length) {
  if (!shared_) return platform::dos::kOk;
  if (!file_) return platform::dos::kFileNotOpen;
  return last_error_ = file_->Unlock(offset, length);
}

}  // namespace table
