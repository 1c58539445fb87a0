/*
 * Turns an error's source position into a short code place and builds the message once, in the
 * constructor, so that what() only returns it.
 */
#include "platform/run_time_error.h"

#include <cstdio>
#include <string_view>

namespace platform {

CodePlace CodePlace::Of(const SourcePlace& where) {
  // FNV-1a over the file's base name: stable across build directories.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  uint32_t hash = 2166136261u;
  for (char c : file) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  // Folds the upper half of the hash into 16 bits. A line above 65535 wraps: 65537 shows as 0001.
  return CodePlace{static_cast<uint16_t>(hash ^ (hash >> 16)), static_cast<uint16_t>(where.line())};
}

std::string CodePlace::Text() const {
  char buf[10];
  std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
  return buf;
}

RunTimeError::RunTimeError(uint16_t code, SourcePlace where)
    : code_(code), place_(CodePlace::Of(where)) {
  what_ = "Error Type " + std::to_string(code_) + " at " + place_.Text();
}

}  // namespace platform
