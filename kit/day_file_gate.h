#ifndef KIT_DAY_FILE_GATE_H_
#define KIT_DAY_FILE_GATE_H_

#include <cstdint>
#include <functional>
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

// Stores one transaction in the day file "<name><extension>", or, when the control center has
// packed that file (its sent marker is there), in the first later sequence of the day it has
// not. For each file, prepare(base) makes the file ready (a table's structure), then the file is
// opened for appending (created when missing) and its gate locked; the marker is looked for
// again under the lock, and store(file, base) runs while the gate is held. So a transaction
// lands either before the file is packed or in a file that is not. Returns the base name stored
// in. A gate not had within kGateWaitMs raises a run-time error (DOS 33, lock violation) without
// store running, as does a day without a free sequence (DOS 18); so do file errors.
std::string StoreInDayFile(
    platform::FileSystem& files, platform::Clock& clock, std::string name,
    std::string_view extension, const std::function<void(const std::string& base)>& prepare,
    const std::function<void(platform::File& file, const std::string& base)>& store);

}  // namespace kit

#endif  // KIT_DAY_FILE_GATE_H_
