#ifndef KIT_STATUS_LINES_H_
#define KIT_STATUS_LINES_H_

#include <cstdint>
#include <string>

#include "kit/timestamp.h"

namespace kit {

class Door;

// The two status lines: 79 characters each on rows 24 and 25 of the console, never sent to the
// caller.
constexpr size_t kStatusWidth = 79;
constexpr int kStatusRow1 = 24;
constexpr int kStatusRow2 = 25;
constexpr uint8_t kStatusAttribute = 0x1F;   // bright white on blue
constexpr uint8_t kClearedAttribute = 0x07;  // light grey on black

// Line 1 (who is on and how) or line 2 (phone, node, security level, time left).
std::string BuildStatusLine(Door& door, int which);
// The time from now until the limit as hours (days counted in), minutes and seconds, each at
// least two digits: "26:03:04". A limit already passed shows "00:00:00".
std::string FormatTimeLeft(TimeDifference left);

// Stores both lines (padded or cut to 79), confines door output to rows 1 to 23, enables the
// status lines and draws them.
void SetStatusLines(Door& door, const std::string& line1, const std::string& line2);
// Stores both lines and draws them.
void UpdateStatusLines(Door& door, const std::string& line1, const std::string& line2);
// When enabled: both lines on rows 24 and 25; the cursor, window and attribute stay as they were.
void DrawStatusLines(Door& door);
// When enabled: blanks rows 24 and 25 (attribute 07h) as DrawStatusLines restores, and disables
// the status lines.
void ClearStatusLines(Door& door);
// Builds both lines afresh and draws them.
void RefreshStatusLines(Door& door);

}  // namespace kit

#endif  // KIT_STATUS_LINES_H_
