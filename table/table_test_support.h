#ifndef TABLE_TABLE_TEST_SUPPORT_H_
#define TABLE_TABLE_TEST_SUPPORT_H_

// Helpers shared by the table storage's tests: reading header bytes of a file image and
// catching the code of a run-time error.

#include <cstdint>
#include <string>

#include "platform/run_time_error.h"
#include "table/dbf_format.h"

namespace table::testing {

inline uint8_t ByteAt(const std::string& bytes, size_t offset) {
  return static_cast<uint8_t>(bytes.at(offset));
}

inline uint16_t U16At(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(ByteAt(bytes, offset) | ByteAt(bytes, offset + 1) << 8);
}

inline uint32_t U32At(const std::string& bytes, size_t offset) {
  return static_cast<uint32_t>(U16At(bytes, offset)) |
         static_cast<uint32_t>(U16At(bytes, offset + 2)) << 16;
}

inline uint32_t HeaderCount(const std::string& bytes) { return U32At(bytes, kRecordCountOffset); }

// The code of the run-time error the action raises; 0 when it raises none.
template <typename Action>
uint16_t ErrorCodeOf(Action action) {
  try {
    action();
  } catch (const platform::RunTimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace table::testing

#endif  // TABLE_TABLE_TEST_SUPPORT_H_
