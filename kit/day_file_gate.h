#ifndef KIT_DAY_FILE_GATE_H_
#define KIT_DAY_FILE_GATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class Clock;
class File;
class FileSystem;
}  // namespace platform

namespace kit {

// A door tries for a day file's gate this long (the control center holds it only while its
// archiver packs the file), a try every kGateRetryMs.
constexpr int64_t kGateWaitMs = 30000;
constexpr uint32_t kGateRetryMs = 250;

// The base name of the day file that follows name in the day's sequence (the sequence character
// moved on by one), or empty when name has the last sequence character.
std::string NextSequenceName(std::string_view name);

// How StoreInDayFile reaches one kind of day file.
struct DayFileKind {
  // The kind's extension (".DBF", ".CLV").
  std::string_view extension;
  // Opens the day file at path for a store, others allowed to read and write it. Without
  // create, the open makes a missing file itself (an appended text needs nothing more); with
  // create, a missing file gives kFileNotFound.
  std::function<uint16_t(const std::string& path, std::unique_ptr<platform::File>* out)> open;
  // Makes the missing day file base (a table's structure), to be opened after; may be empty.
  std::function<void(const std::string& base)> create;
};

// Stores one transaction in the day file "<name><extension>", or, when the control center has
// packed that file (its sent marker is there), in the first later sequence of the day it has
// not. For each file: the file is opened and its gate locked; a file missing (or to be made
// by the open) is made only when no marker is there; the marker is looked for again under the
// lock, and store(file, base) runs while the gate is held. So a transaction lands either before
// the file is packed or in a file that is not, and no file is made for a packed name.
//
// The gate is the open file's: it is held until the last holder of the file lets go of it, so
// a store may keep the file open past its return (a table whose header update a failure left
// to the exit chain) and the control center waits until that is done. Returns the base name
// stored in. A gate not had within kGateWaitMs raises a run-time error (DOS 33, lock violation)
// without store running, as does a day without a free sequence (DOS 18); so do file errors.
std::string StoreInDayFile(platform::FileSystem& files, platform::Clock& clock, std::string name,
                           const DayFileKind& kind,
                           const std::function<void(const std::shared_ptr<platform::File>& file,
                                                    const std::string& base)>& store);

}  // namespace kit

#endif  // KIT_DAY_FILE_GATE_H_
