#ifndef KIT_DISPLAY_FILE_H_
#define KIT_DISPLAY_FILE_H_

#include <string>
#include <string_view>

namespace kit {

class CallerFlow;
class Door;

// Ticks the paging prompt waits for an answer (about 30 seconds).
constexpr uint32_t kPagingWaitTicks = 546;

// The file shown for a display-file name: STEM.BBS, DISP\STEM.BBS (and STEM.RIP, DISP\STEM.RIP
// for a RIP caller), the last of them that exists, else the bare stem; empty when none exists.
// STEM is the name without its extension.
std::string FindDisplayFile(Door& door, std::string_view name);

// Shows the display file for the name line by line through SendText, paged by the caller's page
// length. Lines may hold "@CLS@" (clear first, then no paging), "@NOPAUSE@" (no more paging) and
// "@PAUSE@" (the paging prompt after this line); a line that holds a further "@" goes through the
// flow's ExpandDisplayLine, when a flow with markers of its own is given. Returns at the end of
// the file, when the caller stops it at the prompt, or at once when no file exists.
void ShowDisplayFile(Door& door, std::string_view name, const CallerFlow* flow = nullptr);

// The caller's answer to the paging prompt.
enum class PageAnswer { kGoOn, kNonStop, kStop };
// The paging prompt: shows it, waits for the answer (at most the paging wait) and clears the line.
PageAnswer AskPageMore(Door& door);

}  // namespace kit

#endif  // KIT_DISPLAY_FILE_H_
