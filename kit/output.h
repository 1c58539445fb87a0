#ifndef KIT_OUTPUT_H_
#define KIT_OUTPUT_H_

#include <string_view>

namespace kit {

struct Door;

// Where a text leaves the cursor: no line end, a new line, or back to column 1 of the line.
enum class LineEnd { kNone = 0, kNewLine = 1, kReturn = 2 };

// The one output routine: writes text to the local console and, when a port is open, sends it to
// the caller.
void SendText(Door& door, std::string_view text, std::string_view substitution = {},
              LineEnd end = LineEnd::kNone);

}  // namespace kit

#endif  // KIT_OUTPUT_H_
