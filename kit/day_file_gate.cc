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

void Check(uint16_t error) {
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

// Locks the gate of file, trying until kGateWaitMs have passed. A file system without
// byte-range locks has no gate to take (nor has the control center): the door goes on.
void LockGate(platform::File& file, platform::Clock& clock) {
  int64_t give_up_at = clock.MonotonicMs() + kGateWaitMs;
  for (;;) {
    uint16_t error = file.Lock(kDayFileGateOffset, kDayFileGateLength);
    if (error == platform::dos::kOk || error == platform::dos::kInvalidFunction) return;
    if (error != platform::dos::kLockViolation) throw platform::RunTimeError(error);
    if (clock.MonotonicMs() >= give_up_at) throw platform::RunTimeError(error);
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
    std::unique_ptr<platform::File> file;
    Check(files.OpenAppend(name + std::string(extension), platform::Privacy::kPrivate, &file));
    LockGate(*file, clock);
    HeldGate gate(*file);
    // Packed while this door was getting here: the next sequence takes the transaction.
    if (Packed(files, name)) continue;
    store(*file, name);
    return name;
  }
  throw platform::RunTimeError(platform::dos::kNoMoreFiles);
}

}  // namespace kit
