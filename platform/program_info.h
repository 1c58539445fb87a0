#ifndef PLATFORM_PROGRAM_INFO_H_
#define PLATFORM_PROGRAM_INFO_H_

#include <string_view>

namespace platform {

// The suite's version, as --version shows it.
std::string_view SuiteVersion();

// A program's answer to "--help" or "--version" as its first parameter, before that parameter
// means anything else (a DOOR.SYS directory, a file to read): the usage or the program name and
// version on standard output. Returns true when it answered; the program then ends with exit
// code 0.
bool AnswerInfoRequest(int argc, char** argv, std::string_view program, std::string_view usage);

}  // namespace platform

#endif  // PLATFORM_PROGRAM_INFO_H_
