#ifndef PLATFORM_CONSOLE_H_
#define PLATFORM_CONSOLE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// One character cell of the text screen: a code page 437 byte and a PC text attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A rectangle of the screen in absolute 1-based coordinates, inclusive.
struct Window {
  int left = 1;
  int top = 1;
  int right = 80;
  int bottom = 25;
};

// The 80x25 text screen model with the semantics of a PC console unit: a cursor and a text
// attribute, and a window that output, clearing and scrolling are confined to. Cursor
// coordinates are 1-based and relative to the window.
class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  Screen();

  // Writes bytes at the cursor in the current attribute. 7 rings the bell (counted), 8 moves one
  // column left (not past the window's left edge), 10 goes down a row, 13 to the window's first
  // column; every other byte is a glyph. Output wraps at the window's right edge and scrolls the
  // window at its bottom.
  void Write(std::string_view bytes);
  // Moves the cursor inside the window; a position outside it is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  // Confines output to w (clamped to the screen; an empty window is ignored) and puts the
  // cursor at its top left corner.
  void SetWindow(Window w);
  Window window() const { return window_; }
  void SetAttribute(uint8_t attr) { attr_ = attr; }
  uint8_t attribute() const { return attr_; }
  // Fills the window with blanks in the current attribute; cursor to (1, 1).
  void ClearWindow();
  // Blanks from the cursor to the window's right edge; the cursor stays.
  void ClearToEndOfLine();

  // Absolute 1-based access for readers (tests, the display); outside the screen a blank.
  const Cell& At(int x, int y) const;
  // The characters of row y as bytes (trailing blanks kept).
  std::string RowText(int y) const;
  int cursor_x() const { return cx_; }  // absolute
  int cursor_y() const { return cy_; }  // absolute
  int bells() const { return bells_; }

  // Changes since the display last looked: a counter that grows with every change.
  uint64_t version() const { return version_; }

 private:
  Cell& Mut(int x, int y);
  Cell* Row(int y) { return &cells_[row_start_[y - 1]]; }
  void LineFeed();
  void ScrollUp();

  std::array<Cell, kColumns * kRows> cells_;
  // Where each screen row starts in cells_: a window as wide as the screen scrolls by turning
  // its rows round, not by copying their cells.
  std::array<uint16_t, kRows> row_start_;
  Window window_;
  int cx_ = 1;  // absolute column
  int cy_ = 1;  // absolute row
  uint8_t attr_ = 0x07;
  int bells_ = 0;
  uint64_t version_ = 0;
};

// Where the screen model is shown. The host terminal display draws it with ANSI sequences,
// code page 437 as UTF-8; the headless display shows nothing.
class Display {
 public:
  virtual ~Display() = default;
  // Brings the shown screen up to date with the model (only what changed).
  virtual void Refresh(const Screen& screen) = 0;
};

// The local console: the screen model and where it is shown.
class Console {
 public:
  // Headless when display is null.
  explicit Console(std::unique_ptr<Display> display = nullptr);
  ~Console();

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  // Shows pending changes; called before every wait.
  void Flush();
  bool headless() const { return display_ == nullptr; }

 private:
  Screen screen_;
  std::unique_ptr<Display> display_;
  uint64_t shown_version_ = 0;
};

// The display for the host terminal on standard output, when it is a terminal; null otherwise
// (standard output not a terminal, TERM unset or "dumb"). Not to be taken when the terminal is
// the caller's line (StdioIsCallerLine). Taking it puts the terminal in raw mode on the
// alternate screen; it is restored on every way out (normal end, run-time error, signals).
// After an orderly end the last picture is printed as plain text on the normal screen.
std::unique_ptr<Display> OpenTerminalDisplay();

}  // namespace platform

#endif  // PLATFORM_CONSOLE_H_
