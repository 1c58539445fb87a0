#ifndef FUZZ_FUZZ_HOST_H_
#define FUZZ_FUZZ_HOST_H_

// What every fuzz target shares: the test host (its directory on a memory file system where the
// machine has one, so inputs written as files cost no disk), and the rule that a run-time error
// is an orderly way out while any other exception is a finding.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fake_host.h"
#include "platform/run_time_error.h"

namespace fuzz {

// Temporary directories (and so every test host) go to /dev/shm unless TMPDIR says otherwise.
inline void UseMemoryTempDir() {
  std::error_code ignored;
  if (getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ignored)) {
    setenv("TMPDIR", "/dev/shm", 0);
  }
}

// One host for the whole run of a target whose inputs are single files.
inline platform::FakeHost& SharedHost() {
  static const bool memory_dir = (UseMemoryTempDir(), true);
  (void)memory_dir;
  static platform::FakeHost host;
  return host;
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs a parse; a run-time error (damaged input reported the orderly way) ends it quietly.
template <typename Parse>
void Tolerating(Parse&& parse) {
  try {
    parse();
  } catch (const platform::RunTimeError&) {
  }
}

// Stops the run with a message when a property of the parser's result does not hold.
inline void Require(bool holds, const char* what) {
  if (!holds) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

}  // namespace fuzz

#endif  // FUZZ_FUZZ_HOST_H_
