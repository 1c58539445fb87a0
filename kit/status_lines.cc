/*
 * Builds the two status rows and paints them on the local console around whatever the door is
 * showing. The texts and the enabled flag live in door.state: SetStatusLines turns drawing on, and
 * until then UpdateStatusLines just stores its texts. RefreshStatusLines rebuilds both rows from
 * the session and the clock. Drawing and clearing share WriteStatusRows, which borrows the screen
 * and hands it back as it was.
 */
#include "kit/status_lines.h"

#include <algorithm>
#include <vector>

#include "kit/door.h"
#include "kit/output.h"
#include "kit/text.h"

namespace kit {

namespace {

constexpr size_t kNameShown = 14;
constexpr size_t kLocationShown = 18;
constexpr std::string_view kVersionTag = " v1.08";

// A piece of a status line and the column it is inserted at.
struct StatusPiece {
  size_t column;
  std::string text;
};

// Inserts each piece, in order, at its column of a line of blanks (pushing what follows to the
// right), then cuts the line back to its width.
std::string LayOut(const std::vector<StatusPiece>& pieces) {
  std::string line(kStatusWidth, ' ');
  for (const StatusPiece& piece : pieces) {
    // Columns count from 1 and insert positions from 0. A text that runs past the next column is
    // split there: with a 100-character phone number, "Node: " goes in at index 32, in its midst.
    line.insert(std::min(piece.column - 1, line.size()), piece.text);
  }
  // Each insert lengthens the line, so it must be cut back even when the texts are short.
  line.resize(kStatusWidth);
  return line;
}

std::string TwoDigits(int64_t n) {
  std::string digits = std::to_string(n);
  return digits.size() < 2 ? "0" + digits : digits;
}

std::string LineOne(const DoorSession& session) {
  std::string rate = session.Line(2);
  return LayOut({
      {2, Cut(session.user_name, kNameShown) + ", " + Cut(session.Line(11), kLocationShown)},
      session.error_correcting ? StatusPiece{44, " (" + rate + "/MNP 8N1)"}
                               : StatusPiece{48, " (" + rate + " 8N1)"},
      {72, std::string(kVersionTag)},
  });
}

std::string LineTwo(const DoorSession& session, Timestamp now) {
  return LayOut({
      {2, "Phone: " + session.Line(12)},
      {33, "Node: " + std::to_string(session.node_number)},
      {43, "Sec: " + session.Line(15)},
      {57, "Time: " + FormatTimeLeft(Difference(session.limit_at, now))},
  });
}

std::string Fit(const std::string& text) {
  std::string line = text;
  line.resize(kStatusWidth, ' ');
  return line;
}

// Writes both rows in the attribute and puts back the cursor, window and attribute.
void WriteStatusRows(Door& door, const std::string& line1, const std::string& line2,
                     uint8_t attribute) {
  platform::Screen& screen = door.host.console->screen();
  platform::Window window = screen.window();
  int x = screen.WhereX();
  int y = screen.WhereY();
  uint8_t saved_attribute = screen.attribute();
  // The status rows lie outside the door's own window, so the whole screen is opened first.
  screen.SetWindow(kFullScreen);
  screen.SetAttribute(attribute);
  screen.GotoXY(1, kStatusRow1);
  screen.Write(line1);
  screen.GotoXY(1, kStatusRow2);
  screen.Write(line2);
  screen.SetAttribute(saved_attribute);
  // The cursor position was read while this window was set, so the window goes back before the
  // cursor.
  screen.SetWindow(window);
  screen.GotoXY(x, y);
}

}  // namespace

std::string FormatTimeLeft(TimeDifference left) {
  // A limit already passed is raised to 0 before the split. 93784 seconds gives 26 hours, 1563 %
  // 60 = 3 minutes and 4 seconds.
  int64_t total = std::max<int64_t>(0, left.TotalSeconds());
  return TwoDigits(total / 3600) + ":" + TwoDigits(total / 60 % 60) + ":" + TwoDigits(total % 60);
}

std::string BuildStatusLine(Door& door, int which) {
  if (which == 1) return LineOne(door.session);
  return LineTwo(door.session, Timestamp::Of(door.host.clock->Now()));
}

void SetStatusLines(Door& door, const std::string& line1, const std::string& line2) {
  door.state.status_line1 = Fit(line1);
  door.state.status_line2 = Fit(line2);
  door.host.console->screen().SetWindow(kDoorWindow);
  // Must be set before the draw, which returns at once while the flag is off.
  door.state.status_enabled = true;
  DrawStatusLines(door);
}

void UpdateStatusLines(Door& door, const std::string& line1, const std::string& line2) {
  door.state.status_line1 = Fit(line1);
  door.state.status_line2 = Fit(line2);
  DrawStatusLines(door);
}

void DrawStatusLines(Door& door) {
  if (!door.state.status_enabled) return;
  WriteStatusRows(door, door.state.status_line1, door.state.status_line2, kStatusAttribute);
}

void ClearStatusLines(Door& door) {
  if (!door.state.status_enabled) return;
  std::string blank(kStatusWidth, ' ');
  WriteStatusRows(door, blank, blank, kClearedAttribute);
  // The stored texts stay, but later draws do nothing until SetStatusLines is called again; the
  // door's window is not widened.
  door.state.status_enabled = false;
}

void RefreshStatusLines(Door& door) {
  UpdateStatusLines(door, BuildStatusLine(door, 1), BuildStatusLine(door, 2));
}

}  // namespace kit
