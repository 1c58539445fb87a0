/*
 * Puts door output on two screens: the local console, by calls on its Screen, and the caller's, as
 * bytes through the port. SendText first tries SentPlain and falls back to TextWalk when the text
 * is long or holds a special character. TextWalk keeps a buffer for each side. The console's must
 * be flushed before a colour or clear call, which acts at once, while the caller's holds its
 * escape sequences in line and needs no flush until End. The cursor and clearing routines change
 * both sides directly.
 */
#include "kit/output.h"

#include <algorithm>
#include <array>

#include "kit/door.h"
#include "kit/prompt_records.h"
#include "kit/status_lines.h"
#include "kit/text.h"
#include "platform/letter_case.h"

namespace kit {

namespace {

constexpr char kBell = 7;
constexpr char kBackspace = 8;
constexpr char kFormFeed = 12;
constexpr char kMarkerSign = '@';
constexpr std::string_view kEscape = "\x1b";
constexpr std::string_view kSubPlaceholder = "@SUB@";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCr = "\r";
// Clears the screen and homes the cursor: most terminals leave the cursor where it was on 2J.
constexpr std::string_view kAnsiClearScreen = "\x1b[2J\x1b[H";
constexpr std::string_view kAnsiClearToEol = "\x1b[K";
// A backspace alone just moves the cursor, so the character is overwritten with a blank and the
// cursor stepped back again.
constexpr std::string_view kEraseOne = "\b \b";
// What a caller without ANSI gets to blank the rest of a line.
constexpr size_t kPlainClearWidth = 78;

// Indexed by the attribute's foreground (low four bits) and background (bits 4 to 6).
constexpr std::array<std::string_view, 16> kAnsiForeground = {
    "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
    "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
// PC attributes have blue as the lowest bit and red as the third, ANSI the reverse, hence the
// order: background 1 is "44" and 4 is "41".
constexpr std::array<std::string_view, 8> kAnsiBackground = {"40", "44", "42", "46",
                                                             "41", "45", "43", "47"};

// The characters the text walk acts on; all others are plain text.
bool IsSpecial(char c) { return c == kBell || c == kFormFeed || c == kMarkerSign; }

// Takes upper-case letters only; Run has upper-cased the marker before it gets here.
int HexDigit(char c) {
  if (platform::IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The attribute of an upper-cased two-character marker; 0 when it is not hexadecimal.
uint8_t MarkerAttribute(std::string_view marker) {
  // Reads two characters unchecked, so the marker must have at least two. "1F" gives 1 * 16 + 15 =
  // 31, which is 0x1F.
  int high = HexDigit(marker[0]);
  int low = HexDigit(marker[1]);
  if (high < 0 || low < 0) return 0;
  return static_cast<uint8_t>(high * 16 + low);
}

// The search goes on in the source text behind each match, so an inserted placeholder is not
// replaced again. The text searched for must not be empty, or from would never advance.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from));
    out.append(with);
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

// One run of SendText: text for the console is gathered and written in runs, text for the
// caller is sent in one piece at the end.
class TextWalk {
 public:
  // The port is asked once, so one text goes to the caller either whole or not at all. The
  // substitution is kept as a view and must outlive the walk.
  TextWalk(Door& door, std::string_view substitution)
      : door_(door),
        screen_(door.host.console->screen()),
        substitution_(substitution),
        to_caller_(door.port->PortIsOpen()) {}

  void Run(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t special = i;
      while (special < text.size() && !IsSpecial(text[special])) ++special;
      if (special > i) Both(text.substr(i, special - i));  // a run of plain text
      i = special;
      if (i == text.size()) break;
      char c = text[i];
      if (c == kBell) {
        Bell();
      } else if (c == kFormFeed) {
        FormFeed();
      } else {
        size_t close = text.find(kMarkerSign, i + 1);
        // Without a closing sign the "@" is printed and the walk goes on behind it, so "mail a@b"
        // comes out unchanged.
        if (close == std::string_view::npos) {
          Both(text.substr(i, 1));
        } else {
          Marker(UpperCase(text.substr(i + 1, close - i - 1)));
          // Leaves i on the closing sign for the increment below to pass, so that sign cannot open
          // another marker.
          i = close;
        }
      }
      ++i;
    }
  }

  // The line end joins both buffers before they are emptied, so it follows the text in the same
  // Write and Send.
  void End(LineEnd end) {
    if (end == LineEnd::kNewLine) Both(kCrLf);
    if (end == LineEnd::kReturn) Both(kCr);
    FlushLocal();
    if (to_caller_ && !remote_.empty()) door_.port->Send(remote_);
  }

 private:
  struct NamedMarker {
    std::string_view name;
    void (TextWalk::*act)();
  };
  static const std::array<NamedMarker, 3> kNamedMarkers;

  void Marker(const std::string& marker) {
    // Two characters always mean a colour, so a named marker needs another length to be reached.
    // For a caller without ANSI the marker vanishes on the console too.
    if (marker.size() == 2) {
      if (door_.session.ansi_caller) Colour(MarkerAttribute(marker));
      return;
    }
    for (const NamedMarker& named : kNamedMarkers) {
      if (marker == named.name) {
        (this->*named.act)();
        return;
      }
    }
  }

  void Colour(uint8_t attribute) {
    // Text gathered so far must be written in the old colour: in "A@0E@B" the A keeps its
    // attribute and the B gets 0x0E.
    FlushLocal();
    screen_.SetAttribute(attribute);
    Remote(ColorSequence(attribute));
  }

  // Clears just the current window, which leaves the status lines alone; a form feed goes through
  // ClearScreen and has them redrawn.
  void ClearMarker() {
    FlushLocal();
    screen_.ClearWindow();
    Remote(door_.session.ansi_caller ? kAnsiClearScreen : std::string_view(&kFormFeed, 1));
  }

  // Reached for spellings such as "@Sub@", as SendText has already replaced the exact "@SUB@".
  // Markers inside the substitution are not acted on here.
  void Substitute() { Both(substitution_); }

  void Bell() {
    if (door_.session.local_bell) local_.push_back(kBell);
    if (door_.session.remote_bell) Remote(std::string_view(&kBell, 1));
  }

  void FormFeed() {
    FlushLocal();
    ClearScreen(door_);
    Remote(std::string_view(&kFormFeed, 1));
  }

  void Both(std::string_view s) {
    local_.append(s);
    Remote(s);
  }
  void Remote(std::string_view s) {
    if (to_caller_) remote_.append(s);
  }
  void FlushLocal() {
    screen_.Write(local_);
    local_.clear();
  }

  Door& door_;
  platform::Screen& screen_;
  std::string_view substitution_;
  bool to_caller_;
  std::string local_;
  std::string remote_;
};

const std::array<TextWalk::NamedMarker, 3> TextWalk::kNamedMarkers = {{
    {"CLS", &TextWalk::ClearMarker},
    {"SUB", &TextWalk::Substitute},
    {"BELL", &TextWalk::Bell},
}};

void SendToAnsiCaller(Door& door, std::string_view bytes) {
  if (door.session.ansi_caller) SendRaw(door, bytes);
}

// The row comes first in the sequence: x 5, y 14 gives ESC "[14;5f".
std::string CursorSequence(int x, int y) {
  return std::string(kEscape) + "[" + std::to_string(y) + ";" + std::to_string(x) + "f";
}

// Text without a bell, form feed or marker sign is shown and sent as it is. A line of a display
// file usually is: it goes out from the stack, with no walk and no heap copies.
bool SentPlain(Door& door, std::string_view text, LineEnd end) {
  constexpr size_t kPlainMax = 256;
  std::string_view tail = end == LineEnd::kNewLine  ? kCrLf
                          : end == LineEnd::kReturn ? kCr
                                                    : std::string_view();
  // Returning false here means nothing has been written yet, so SendText can still walk the whole
  // text.
  if (text.size() > kPlainMax || text.find(kMarkerSign) != std::string_view::npos ||
      text.find(kBell) != std::string_view::npos ||
      text.find(kFormFeed) != std::string_view::npos) {
    return false;
  }
  // The two extra bytes hold the longest tail, CR LF, behind a text of full length.
  char bytes[kPlainMax + 2];
  std::copy(text.begin(), text.end(), bytes);
  std::copy(tail.begin(), tail.end(), bytes + text.size());
  std::string_view all(bytes, text.size() + tail.size());
  if (all.empty()) return true;
  door.host.console->screen().Write(all);
  if (door.port->PortIsOpen()) door.port->Send(all);
  return true;
}

}  // namespace

void SendText(Door& door, std::string_view text, std::string_view substitution, LineEnd end) {
  if (SentPlain(door, text, end)) return;
  TextWalk walk(door, substitution);
  if (text.find(kSubPlaceholder) == std::string_view::npos) {
    walk.Run(text);
  } else {
    // Replacing before the walk lets markers in the substitution work: "@0C@red" put into
    // "[@SUB@]" colours the word. The temporary string lasts through Run, which copies what it
    // needs.
    walk.Run(ReplaceAll(text, kSubPlaceholder, substitution));
  }
  walk.End(end);
}

void SendLine(Door& door, std::string_view text) { SendText(door, text, {}, LineEnd::kNewLine); }

std::string ColorSequence(uint8_t attribute) {
  // For 0x1F the low half picks "1;37" and the next three bits pick "44". The masks also keep both
  // indexes inside their tables.
  return std::string(kEscape) + "[" + std::string(kAnsiForeground[attribute & 0x0F]) + ";" +
         std::string(kAnsiBackground[(attribute >> 4) & 0x07]) + "m";
}

// Follows the same marker rules as TextWalk::Run and must change with them. "@0E@Yes" counts 3,
// and so does "a@b", whose sign has no partner.
size_t ShownLength(std::string_view text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kBell || text[i] == kFormFeed) continue;
    if (text[i] == kMarkerSign) {
      size_t close = text.find(kMarkerSign, i + 1);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    ++length;
  }
  return length;
}

void SendRaw(Door& door, std::string_view bytes) {
  if (door.port->PortIsOpen()) door.port->Send(bytes);
}

void ClearLine(Door& door) {
  platform::Screen& screen = door.host.console->screen();
  screen.GotoXY(1, screen.WhereY());
  screen.ClearToEndOfLine();
  if (door.session.ansi_caller) {
    SendRaw(door, std::string(kCr) + std::string(kAnsiClearToEol));
  } else {
    // As many backspaces as blanks bring the cursor back to column 1; 78 stays short of an
    // 80-column line, so it does not wrap.
    SendRaw(door, std::string(kCr) + std::string(kPlainClearWidth, ' ') +
                      std::string(kPlainClearWidth, kBackspace));
  }
}

void ClearLines(Door& door, int first, int last) {
  platform::Screen& screen = door.host.console->screen();
  // Each row is reached by moving the cursor, so clearing the window's last row never scrolls.
  for (int row = first; row <= last; ++row) {
    screen.GotoXY(1, row);
    screen.ClearToEndOfLine();
  }
  screen.GotoXY(1, first);
  if (!door.session.ansi_caller) return;
  std::string bytes = std::string(kCr) + CursorSequence(1, first);
  // The line feed steps the caller's cursor down a row after each clearing. When last is below
  // first neither loop runs and just the cursor moves.
  for (int row = first; row <= last; ++row) {
    bytes += std::string(kCr) + std::string(kAnsiClearToEol) + "\n";
  }
  bytes += std::string(kCr) + CursorSequence(1, first);
  SendRaw(door, bytes);
}

void EraseBack(Door& door, int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += kEraseOne;
  door.host.console->screen().Write(bytes);
  SendRaw(door, bytes);
}

void MoveCursor(Door& door, int x, int y) {
  door.host.console->screen().GotoXY(x, y);
  SendToAnsiCaller(door, std::string(kCr) + CursorSequence(x, y));
}

void ClearScreen(Door& door) {
  platform::Screen& screen = door.host.console->screen();
  // The window must cover all 25 rows for the clear to reach the status rows, then shrink again so
  // that later text scrolls above them. Nothing is sent to the caller.
  screen.SetWindow(kFullScreen);
  screen.ClearWindow();
  screen.SetWindow(kDoorWindow);
  DrawStatusLines(door);
}

void SendAlert(Door& door) { SendText(door, door.PromptText(prompt::kAlert)); }

}  // namespace kit
