#include "kit/day_file_gate.h"

#include <memory>
#include <vector>

#include "kit/day_file_name.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

// The position of the sequence character in a day file's name.
constexpr size_t kSequencePosition = 2;

// A directory search, not a look for the name as spelled: the marker is mostly missing, and a
// look that misses would still need the search for it under another letter case.
bool Packed(platform::FileSystem& files, const std::string& base) {
  constexpr uint8_t kAnyFile = platform::attr::kReadOnly | platform::attr::kHidden |
                               platform::attr::kSystem | platform::attr::kArchive;
  std::vector<platform::DirEntry> found;
  return files.Find(base + std::string(kSentMarkerExtension), kAnyFile, &found) ==
         platform::dos::kOk;
}

// Opens the day file and locks its gate, trying until kGateWaitMs have passed while another
// program holds the gate (or has the file open denying writers). A file system without
// byte-range locks has no gate to take (nor has the control center): the door goes on. A
// missing file gives nullptr.
std::shared_ptr<platform::File> OpenAndLockGate(platform::Clock& clock, const DayFileKind& kind,
                                                const std::string& path) {
  int64_t give_up_at = clock.MonotonicMs() + kGateWaitMs;
  for (;;) {
    std::unique_ptr<platform::File> file;
    uint16_t error = kind.open(path, &file);
    if (error == platform::dos::kFileNotFound) return nullptr;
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

// The day file base with its gate held, made first when it is missing; nullptr when it is
// packed.
std::shared_ptr<platform::File> OpenUnpacked(platform::FileSystem& files, platform::Clock& clock,
                                             const DayFileKind& kind, const std::string& base) {
  std::string path = base + std::string(kind.extension);
  // An open that makes a missing file must not make one for a packed name.
  if (!kind.create && Packed(files, base)) return nullptr;
  std::shared_ptr<platform::File> file = OpenAndLockGate(clock, kind, path);
  if (!file) {
    if (Packed(files, base)) return nullptr;
    if (kind.create) kind.create(base);
    file = OpenAndLockGate(clock, kind, path);
    if (!file) throw platform::RunTimeError(platform::dos::kFileNotFound);
  }
  // Packed while this door was getting here: the next sequence takes the transaction.
  if (Packed(files, base)) return nullptr;
  return file;
}

}  // namespace

std::string NextSequenceName(std::string_view name) {
  if (name.size() <= kSequencePosition) return {};
  size_t at = kSequenceCharacters.find(name[kSequencePosition]);
  if (at == std::string_view::npos || at + 1 >= kSequenceCharacters.size()) return {};
  std::string next(name);
  next[kSequencePosition] = kSequenceCharacters[at + 1];
  return next;
}

std::string StoreInDayFile(platform::FileSystem& files, platform::Clock& clock, std::string name,
                           const DayFileKind& kind,
                           const std::function<void(const std::shared_ptr<platform::File>& file,
                                                    const std::string& base)>& store) {
  for (; !name.empty(); name = NextSequenceName(name)) {
    // Closing the file ends the gate: its locks go with the last holder's close.
    std::shared_ptr<platform::File> file = OpenUnpacked(files, clock, kind, name);
    if (!file) continue;
    store(file, name);
    return name;
  }
  throw platform::RunTimeError(platform::dos::kNoMoreFiles);
}

}  // namespace kit
