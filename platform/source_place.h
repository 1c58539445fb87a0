#ifndef PLATFORM_SOURCE_PLACE_H_
#define PLATFORM_SOURCE_PLACE_H_

// The place in the source a call came from, taken as a default argument. The standard type where
// the library provides it; otherwise (a compiler without the builtin the library's header needs)
// the same interface built on the file and line builtins.

#if __has_include(<source_location>)
#include <source_location>
#endif

#include <cstdint>

namespace platform {

#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
class SourcePlace {
 public:
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       const char* function = __builtin_FUNCTION(),
                                       uint_least32_t line = __builtin_LINE()) noexcept {
    SourcePlace place;
    place.file_ = file;
    place.function_ = function;
    place.line_ = line;
    return place;
  }
  constexpr SourcePlace() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
};
#endif

}  // namespace platform

#endif  // PLATFORM_SOURCE_PLACE_H_
