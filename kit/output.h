#ifndef KIT_OUTPUT_H_
#define KIT_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace kit {

class Door;

// Where a text leaves the cursor: no line end, a new line, or back to column 1 of the line.
enum class LineEnd { kNone = 0, kNewLine = 1, kReturn = 2 };

// The console rows door output may use while the status lines hold rows 24 and 25.
constexpr platform::Window kDoorWindow{1, 1, 80, 23};
constexpr platform::Window kFullScreen{1, 1, 80, 25};

// The one output routine: writes text to the local console and, when a port is open, sends it to
// the caller. "@SUB@" is replaced by substitution first; then colour markers ("@1F@") set the
// text attribute (for an ANSI caller only), "@CLS@", "@BELL@" and "@SUB@" in any letter case act
// as named, and any other text between two "@" is swallowed. A lone "@" is an ordinary character.
void SendText(Door& door, std::string_view text, std::string_view substitution = {},
              LineEnd end = LineEnd::kNone);
// SendText, then a new line.
void SendLine(Door& door, std::string_view text = {});

// ESC "[" foreground ";" background "m" for a PC text attribute. The blink bit is not sent: the
// background is taken from the attribute's low three background bits.
std::string ColorSequence(uint8_t attribute);

// How many characters SendText puts on the screen for text without a substitution: markers and
// the bell and form-feed characters do not count.
size_t ShownLength(std::string_view text);

// Sends bytes to the caller unchanged when a port is open; nothing locally.
void SendRaw(Door& door, std::string_view bytes);
// Clears the current line on both screens; the cursor ends in column 1.
void ClearLine(Door& door);
// Clears rows first..last on both screens (an ANSI caller's only); the cursor ends at column 1
// of the first row.
void ClearLines(Door& door, int first, int last);
// Removes the n characters before the cursor on both screens.
void EraseBack(Door& door, int n);
// Cursor to column x, row y on the console and an ANSI caller's screen.
void MoveCursor(Door& door, int x, int y);
// Clears the whole console except what the status lines redraw at once.
void ClearScreen(Door& door);
// The alert for a refused key (a prompt-file record), without a line end.
void SendAlert(Door& door);

}  // namespace kit

#endif  // KIT_OUTPUT_H_
