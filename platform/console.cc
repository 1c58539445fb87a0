/*
 * Keeps an 80x25 text screen in memory and hands it to a display on demand. Write splits its input
 * into four control bytes and runs of glyphs; the runs go through FillCells into the cursor's row,
 * and passing the window's right edge or bottom leads through LineFeed to ScrollUp. Rows are
 * reached through row_start_, because a scroll may reorder it while the cells stay put, so screen
 * row y need not lie at (y - 1) * 80 in cells_. Public methods that change the picture or the
 * cursor raise version_, which Flush compares to skip needless refreshes.
 */
#include "platform/console.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/byte_words.h"

namespace platform {

namespace {
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

constexpr uint32_t kControlBits =
    1u << kBell | 1u << kBackspace | 1u << kLineFeed | 1u << kCarriageReturn;

// Every byte but the four control bytes (all below 14) is a glyph: one comparison for most.
bool IsGlyph(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  // The shift is reached only for bytes up to 13, so it stays below the width of kControlBits. Tab
  // (9) counts as a glyph, since bit 9 is clear.
  return byte > kCarriageReturn || ((kControlBits >> byte) & 1) == 0;
}

// Glyphs into cells with one attribute, four cells a store where the cells' layout allows it.
void FillCells(Cell* cell, const uint8_t* glyphs, size_t n, uint8_t attr) {
  size_t j = 0;
#if defined(__SSE2__)
  // Sixteen at a time: the glyphs interleaved with the attribute are the cells.
  if constexpr (sizeof(Cell) == 2) {
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    for (; n - j >= 16; j += 16) {
      __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphs + j));
      // The low unpack takes glyphs 0-7 and the high one 8-15; each glyph lands in ch with the
      // attribute behind it in attr.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + j), _mm_unpacklo_epi8(sixteen, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + j + 8), _mm_unpackhi_epi8(sixteen, attrs));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2) {
    const uint64_t attrs = uint64_t{attr} * 0x0100010001000100;
    for (; n - j >= 4; j += 4) {
      uint32_t four;
      std::memcpy(&four, glyphs + j, sizeof(four));
      // Byte k of four moves to bit 16 * k, which leaves the bytes between free for attrs: "abcd"
      // loads as 0x64636261 and spreads to 0x0064006300620061.
      uint64_t spread = (four & 0xFFu) | (uint64_t{four & 0xFF00u} << 8) |
                        (uint64_t{four & 0xFF0000u} << 16) | (uint64_t{four & 0xFF000000u} << 24);
      spread |= attrs;
      std::memcpy(static_cast<void*>(cell + j), &spread, sizeof(spread));
    }
  }
  for (; j < n; ++j) cell[j] = Cell{glyphs[j], attr};
}

// n cells of one kind, four a store where the cells' layout allows it.
void FillSame(Cell* cell, size_t n, Cell same) {
  size_t j = 0;
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2) {
    // A blank in 1Fh is 0x1F20 as a number; the multiplication repeats it as 0x1F201F201F201F20.
    const uint64_t four = (uint64_t{same.attr} << 8 | same.ch) * 0x0001000100010001;
    for (; n - j >= 4; j += 4) std::memcpy(static_cast<void*>(cell + j), &four, sizeof(four));
  }
  for (; j < n; ++j) cell[j] = same;
}

bool Inside(int x, int y) {
  return x >= 1 && x <= Screen::kColumns && y >= 1 && y <= Screen::kRows;
}
}  // namespace

Screen::Screen() {
  cells_.fill(Cell{});
  for (int y = 0; y < kRows; ++y) row_start_[y] = static_cast<uint16_t>(y * kColumns);
}

Cell& Screen::Mut(int x, int y) { return Row(y)[x - 1]; }

const Cell& Screen::At(int x, int y) const {
  // Handed out by reference, so the blank has to outlive the call.
  static const Cell kOutside{};
  if (!Inside(x, y)) return kOutside;
  return cells_[row_start_[y - 1] + (x - 1)];
}

std::string Screen::RowText(int y) const {
  std::string text;
  if (y < 1 || y > kRows) return text;
  for (int x = 1; x <= kColumns; ++x) text.push_back(static_cast<char>(At(x, y).ch));
  return text;
}

void Screen::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    switch (byte) {
      case kBell:
        ++bells_;
        break;
      case kBackspace:
        if (cx_ > window_.left) --cx_;
        break;
      case kLineFeed:
        LineFeed();
        break;
      case kCarriageReturn:
        cx_ = window_.left;
        break;
      default: {
        // A run of glyphs up to the window's right edge goes into the row at once.
        size_t end = std::min(bytes.size(), i + static_cast<size_t>(window_.right - cx_ + 1));
        // The scan starts at i + 1 because the switch has already found bytes[i] to be a glyph.
        // With the cursor at column 78 and the window's edge at 80, end allows three bytes, so a
        // run cannot pass the edge.
        size_t k = RunEnd(bytes.data(), i + 1, end, kCarriageReturn + 1,
                          [](char c) { return IsGlyph(c); });
        FillCells(Row(cy_) + (cx_ - 1), reinterpret_cast<const uint8_t*>(bytes.data()) + i, k - i,
                  attr_);
        cx_ += static_cast<int>(k - i);
        // The loop's ++i then resumes at k, the first byte not yet handled.
        i = k - 1;
        // Wrapping as soon as the last column is filled keeps cx_ inside the window, which the run
        // length above relies on.
        if (cx_ > window_.right) {
          cx_ = window_.left;
          LineFeed();
        }
        break;
      }
    }
  }
  // Raised once per call, however many bytes it had; a lone bell counts too.
  ++version_;
}

void Screen::LineFeed() {
  if (cy_ < window_.bottom) {
    ++cy_;
  } else {
    ScrollUp();
  }
}

void Screen::ScrollUp() {
  int left = window_.left - 1;
  int width = window_.right - window_.left + 1;
  if (width == kColumns) {
    // Turns the row starts up by one: the top row's storage becomes the bottom row, and FillSame
    // below overwrites its old text.
    uint16_t first = row_start_[window_.top - 1];
    std::copy(&row_start_[window_.top], &row_start_[window_.bottom], &row_start_[window_.top - 1]);
    row_start_[window_.bottom - 1] = first;
  } else {
    // Goes from top to bottom so that each row is copied up before the next step overwrites it.
    for (int y = window_.top; y < window_.bottom; ++y) {
      std::copy_n(Row(y + 1) + left, width, Row(y) + left);
    }
  }
  FillSame(Row(window_.bottom) + left, width, Cell{' ', attr_});
}

void Screen::GotoXY(int x, int y) {
  int ax = window_.left + x - 1;
  int ay = window_.top + y - 1;
  if (x < 1 || y < 1 || ax > window_.right || ay > window_.bottom) return;
  cx_ = ax;
  cy_ = ay;
  ++version_;
}

int Screen::WhereX() const { return cx_ - window_.left + 1; }
int Screen::WhereY() const { return cy_ - window_.top + 1; }

void Screen::SetWindow(Window w) {
  w.left = std::clamp(w.left, 1, kColumns);
  w.right = std::clamp(w.right, 1, kColumns);
  w.top = std::clamp(w.top, 1, kRows);
  w.bottom = std::clamp(w.bottom, 1, kRows);
  // Returns before anything is stored, so the old window and cursor survive a refused request.
  if (w.left > w.right || w.top > w.bottom) return;
  window_ = w;
  // The old cursor may lie outside the new window, so it has to move along with it.
  cx_ = w.left;
  cy_ = w.top;
  ++version_;
}

void Screen::ClearWindow() {
  for (int y = window_.top; y <= window_.bottom; ++y) {
    for (int x = window_.left; x <= window_.right; ++x) Mut(x, y) = Cell{' ', attr_};
  }
  cx_ = window_.left;
  cy_ = window_.top;
  ++version_;
}

void Screen::ClearToEndOfLine() {
  for (int x = cx_; x <= window_.right; ++x) Mut(x, cy_) = Cell{' ', attr_};
  ++version_;
}

// The first Flush always draws, so the display starts from the model's blank screen.
Console::Console(std::unique_ptr<Display> display)
    : display_(std::move(display)), shown_version_(~uint64_t{0}) {}

Console::~Console() = default;

void Console::Flush() {
  if (display_ == nullptr || screen_.version() == shown_version_) return;
  display_->Refresh(screen_);
  shown_version_ = screen_.version();
}

}  // namespace platform
