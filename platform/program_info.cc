/*
 * Answers a request for help or the version when it is the first parameter, and tells the caller
 * whether it did.
 */
#include "platform/program_info.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::string_view SuiteVersion() { return PYX_VERSION; }

bool AnswerInfoRequest(int argc, char** argv, std::string_view program, std::string_view usage) {
  if (argc < 2) return false;
  std::string_view first = argv[1];
  if (first == kHelp) {
    Print(usage);
    // Only a text without a final newline gets one.
    if (!usage.ends_with('\n')) Print("\n");
  } else if (first == kVersion) {
    Print(std::string(program) + " " + std::string(SuiteVersion()) + "\n");
  } else {
    return false;
  }
  // Pushes the answer out now, however the program ends afterwards.
  std::fflush(stdout);
  return true;
}

}  // namespace platform
