#ifndef KIT_WRITTEN_FILE_LINK_H_
#define KIT_WRITTEN_FILE_LINK_H_

#include <string>
#include <string_view>

namespace kit {

class Door;

// Why a file a door writes cannot be written because a symbolic link stands at its name
// ("PYXLOG.1 is a symbolic link: ..."); empty when there is none (or no file at all).
std::string LinkProblem(Door& door, std::string_view name);

// Ends the door before its session when a file it will write (its log, the day's file, the
// sales log) is a symbolic link: the file named on the console, on standard error and, once it
// is open, in the log, with the exit code of a door that could not start.
void RefuseLinkAt(Door& door, std::string_view name);

}  // namespace kit

#endif  // KIT_WRITTEN_FILE_LINK_H_
