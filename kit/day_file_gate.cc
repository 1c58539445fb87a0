#include "kit/day_file_gate.h"

#include <memory>

#include "kit/day_file_name.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

// The position of the sequence character in a day file's name.
constexpr size_t kSequencePosition = 2;

bool Packed(platform::FileSystem& files, const std::string& base) {
  return files.Exists(base + std::string(kSentMarkerExtension));
}

// Opens the day file for appending and locks its gate, trying until kGateWaitMs have passed
// while another program holds the gate (or has the file open denying writers). A file system
// without byte-range locks has no gate to take (nor has the control center): the door goes on.
std::unique_ptr<platform::File> OpenAndLockGate(platform::FileSystem& files, platform::Clock& clock,
                                                const std::string& path) {
  int64_t give_up_at = clock.MonotonicMs() + kGateWaitMs;
  for (;;) {
    std::unique_ptr<platform::File> file;
    uint16_t error = files.OpenAppend(path, platform::Privacy::kPrivate, &file);
    if (error == platform::dos::kOk) {
      error = file->Lock(kDayFileGateOffset, kDayFileGateLength);
      if (error == platform::dos::kOk || error == platform::dos::kInvalidFunction) return file;
    }
    bool held_by_another =
        error == platform::dos::kLockViolation || error == platform::dos::kSharingViolation;
    if (!held_by_another || clock.MonotonicMs() >= give_up_at) {
      throw platform::RunTimeError(error);
    }
    file.reset();
    clock.DelayMs(kGateRetryMs);
  }
}

// Unlocks the gate however the store ends; the file is closed after.
class HeldGate {
 public:
  explicit HeldGate(platform::File& file) : file_(file) {}
  ~HeldGate() { (void)file_.Unlock(kDayFileGateOffset, kDayFileGateLength); }
  HeldGate(const HeldGate&) = delete;
  HeldGate& operator=(const HeldGate&) = delete;

 private:
  platform::File& file_;
};

}  // namespace

std::string NextSequenceName(std::string_view name) {
  if (name.size() <= kSequencePosition) return {};
  size_t at = kSequenceCharacters.find(name[kSequencePosition]);
  if (at == std::string_view::npos || at + 1 >= kSequenceCharacters.size()) return {};
  std::string next(name);
  next[kSequencePosition] = kSequenceCharacters[at + 1];
  return next;
}

std::string StoreInDayFile(
    platform::FileSystem& files, platform::Clock& clock, std::string name,
    std::string_view extension, const std::function<void(const std::string& base)>& prepare,
    const std::function<void(platform::File& file, const std::string& base)>& store) {
  for (; !name.empty(); name = NextSequenceName(name)) {
    if (Packed(files, name)) continue;
    prepare(name);
    std::unique_ptr<platform::File> file =
        OpenAndLockGate(files, clock, name + std::string(extension));
    HeldGate gate(*file);
    // Packed while this door was getting here: the next sequence takes the transaction.
    if (Packed(files, name)) continue;
    store(*file, name);
    return name;
  }
  throw platform::RunTimeError(platform::dos::kNoMoreFiles);
}

}  // namespace kit
