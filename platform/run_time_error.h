#ifndef PLATFORM_RUN_TIME_ERROR_H_
#define PLATFORM_RUN_TIME_ERROR_H_

#include <cstdint>
#include <exception>
#include <string>

#include "platform/source_place.h"

namespace platform {

// Where a run-time error arose: a stable code location shown as two groups of four hexadecimal
// digits ("0A1F:03C2"). Derived from the source file and line, so the same place always gives
// the same text.
struct CodePlace {
  uint16_t segment = 0;
  uint16_t offset = 0;
  static CodePlace Of(const SourcePlace& where);
  std::string Text() const;  // "SSSS:OOOO", capital letters
};

// A run-time error: the code and the place. Carried by the one exception type to the exit
// chain, which reports it and ends the program with the session's exit code.
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(uint16_t code, SourcePlace where = SourcePlace::current());
  uint16_t code() const { return code_; }
  CodePlace place() const { return place_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  uint16_t code_;
  CodePlace place_;
  std::string what_;
};

// Codes of orderly stops that travel as run-time errors.
namespace stop {
constexpr uint16_t kTransferSetup = 250;
constexpr uint16_t kInactivity = 253;
constexpr uint16_t kCarrierLost = 254;
constexpr uint16_t kTerminated = 255;  // SIGTERM from the host
}  // namespace stop

}  // namespace platform

#endif  // PLATFORM_RUN_TIME_ERROR_H_
