/*
 * Turns PC text attributes and the screen model into ANSI escape sequences. Paint compares the
 * model with a copy of the last painted cells, sends the differences and updates the copy, which
 * PaintedText later reads back as plain text. The tracked cursor position and attribute carry over
 * between calls, so the returned bytes must reach the terminal complete and in order.
 */
#include "platform/terminal.h"

#include "platform/cp437.h"

namespace platform {

namespace {
// ANSI colour number of each PC colour 0-7.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kAnsiForeground = 30;
constexpr int kAnsiBrightForeground = 90;
constexpr int kAnsiBackground = 40;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kClearAll = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kBell = "\a";

int Index(int x, int y) { return (y - 1) * Screen::kColumns + (x - 1); }
}  // namespace

// 0x1F gives 90 + 7 = 97 for the foreground and 40 + 4 = 44 for the background. The leading 0
// resets the terminal's attributes, which ends a blink set by an earlier one.
std::string AnsiAttribute(uint8_t attr) {
  int foreground =
      ((attr & 0x08) ? kAnsiBrightForeground : kAnsiForeground) + kAnsiColour[attr & 0x07];
  int background = kAnsiBackground + kAnsiColour[(attr >> 4) & 0x07];
  std::string sgr = "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
  if (attr & 0x80) sgr += ";5";
  return sgr + "m";
}

void AnsiPainter::MoveTo(int x, int y, std::string& out) {
  if (at_x_ == x && at_y_ == y) return;
  out += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  at_x_ = x;
  at_y_ = y;
}

std::string AnsiPainter::Paint(const Screen& screen) {
  std::string out;
  if (!valid_) {
    out += kClearAll;
    // Position 0 matches no cell and -1 no attribute byte, so the first cell sends both in full.
    at_x_ = at_y_ = 0;
    attr_ = -1;
  }
  bool drew = false;
  for (int y = 1; y <= Screen::kRows; ++y) {
    for (int x = 1; x <= Screen::kColumns; ++x) {
      const Cell& cell = screen.At(x, y);
      Cell& shown = shown_[Index(x, y)];
      if (valid_ && cell == shown) continue;
      if (!drew) out += kHideCursor;
      drew = true;
      MoveTo(x, y, out);
      if (cell.attr != attr_) {
        out += AnsiAttribute(cell.attr);
        attr_ = cell.attr;
      }
      out += Cp437ToUtf8(cell.ch);
      shown = cell;
      // Autowrap is off: at the last column the cursor stays put.
      at_x_ = x < Screen::kColumns ? x + 1 : 0;
    }
  }
  valid_ = true;
  if (drew || screen.cursor_x() != shown_cursor_x_ || screen.cursor_y() != shown_cursor_y_) {
    MoveTo(screen.cursor_x(), screen.cursor_y(), out);
    shown_cursor_x_ = screen.cursor_x();
    shown_cursor_y_ = screen.cursor_y();
  }
  if (drew) out += kShowCursor;
  // The counts are compared, not subtracted: several rings between two paints send one bell.
  if (screen.bells() != bells_) {
    out += kBell;
    bells_ = screen.bells();
  }
  return out;
}

std::string AnsiPainter::PaintedText() const {
  std::string text;
  std::string pending_lines;  // blank lines kept until a line with text follows
  for (int y = 1; y <= Screen::kRows; ++y) {
    std::string line;
    // Character 0 counts as blank like a space, so a row of either stays empty and joins the
    // pending ones.
    int last = 0;
    for (int x = 1; x <= Screen::kColumns; ++x) {
      uint8_t ch = shown_[Index(x, y)].ch;
      if (ch != ' ' && ch != 0) last = x;
    }
    for (int x = 1; x <= last; ++x) line += Cp437ToUtf8(shown_[Index(x, y)].ch);
    if (line.empty()) {
      pending_lines += "\n";
      continue;
    }
    text += pending_lines + line + "\n";
    pending_lines.clear();
  }
  return text;
}

}  // namespace platform
