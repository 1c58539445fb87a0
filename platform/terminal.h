#ifndef PLATFORM_TERMINAL_H_
#define PLATFORM_TERMINAL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

// The ANSI select-graphic-rendition sequence for a PC text attribute: foreground in the low four
// bits (8-15 bright), background in bits 4-6, blink in bit 7. PC colours are numbered black,
// blue, green, cyan, red, magenta, brown, light grey; ANSI numbers them differently.
std::string AnsiAttribute(uint8_t attr);

// Turns the screen model into the bytes that bring an ANSI terminal up to date with it. It keeps
// a copy of what the terminal shows, so each Paint sends only the cells that changed, the cursor
// move and a bell when the model rang since the last Paint. The terminal is expected to have
// autowrap off and at least 80x25 cells.
class AnsiPainter {
 public:
  std::string Paint(const Screen& screen);
  // The terminal's contents are unknown (new or resized): the next Paint draws every cell.
  void Invalidate() { valid_ = false; }
  // What was painted, as UTF-8 lines without trailing blanks, up to the last line with text.
  std::string PaintedText() const;

 private:
  void MoveTo(int x, int y, std::string& out);

  std::array<Cell, Screen::kColumns * Screen::kRows> shown_{};
  bool valid_ = false;
  int bells_ = 0;
  int shown_cursor_x_ = 0;
  int shown_cursor_y_ = 0;
  int at_x_ = 0;  // where the terminal's cursor is while painting; 0 when unknown
  int at_y_ = 0;
  int attr_ = -1;  // the attribute in force on the terminal; -1 when unknown
};

// Host terminal modes, shared by the terminal display, the terminal keyboard and a line on
// standard input and output.

// Whether Ctrl-C, Ctrl-\ and Ctrl-Z typed on a raw terminal still send signals. The keyboard
// turns them off, so that they reach the program as keys; a display alone leaves them as they
// are, so that a terminal nobody reads keys from can still stop the program.
enum class SignalKeys { kOff, kKeep };

// Puts the terminal on fd in raw mode: no echo, no line editing, input bytes unchanged (output
// keeps the terminal's new-line handling, for messages written after a crash). Its previous
// mode is restored at normal exit and when a terminating or fatal signal arrives. False when fd
// is not a terminal. *was_raw (when given) tells whether the terminal was raw already: a program
// of ours that runs this one as a child holds it.
bool MakeTerminalRaw(int fd, SignalKeys signal_keys, bool* was_raw = nullptr);

// Bytes written to standard output just before the modes are restored (leaving the alternate
// screen); at most 63 bytes.
void SetTerminalLeaveSequence(std::string_view bytes);

// Writes the leave sequence and restores every terminal taken raw. Async-signal-safe; does
// nothing the second time.
void RestoreTerminals();

// True once since the terminal's picture may have been spoilt: its window was resized, or a
// child program ended (it may have drawn on the same terminal).
bool TakeTerminalRepaint();
// Says the picture may have been spoilt (a child that shared the terminal has ended).
// Async-signal-safe.
void RequestTerminalRepaint();

}  // namespace platform

#endif  // PLATFORM_TERMINAL_H_
