#ifndef PLATFORM_PROGRAM_SEARCH_H_
#define PLATFORM_PROGRAM_SEARCH_H_

// Where a program the suite starts (a payment door, the archiver, COMSPEC) is found: the one
// search that both running it and the configuration check use, so the check never passes a
// program the run would not find.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Environment;
class FileSystem;

struct FoundProgram {
  // dos::kOk, dos::kFileNotFound, or dos::kAccessDenied: a file of the name was found but may
  // not be run, and nothing runnable after it.
  uint16_t error;
  std::string path;     // the host path of the program (with dos::kOk)
  std::string refused;  // the host path of the first file found that may not be run
};

// Looks for the program the way DOS does, letter case ignored (an exact spelling first):
// a name with "\", "/" or ":" in it is a path (a DOS path or a host one) and is looked for only
// there; any other name in the current directory, then in each directory of PATH (":" or ";"
// separated, a DOS directory or a host one). A name may also be found without its ".COM" or
// ".EXE" (host programs lack them) and, when it has no extension, with either. A regular file
// that may be executed ends the search.
FoundProgram FindProgram(FileSystem& files, const Environment& env, std::string_view program);

}  // namespace platform

#endif  // PLATFORM_PROGRAM_SEARCH_H_
