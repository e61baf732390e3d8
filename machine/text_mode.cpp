/*
 * Keeps an 80x25 text screen in the PC's own memory and turns its cells into pixels. The console
 * stores nothing but a reference to that memory: its output reads the cursor from the BIOS data
 * area, changes cells, and writes the cursor back where it moved. The renderer stands apart from
 * the console and works only on the cells and cursor it is handed.
 */
#include "machine/text_mode.h"

#include <algorithm>

#include "machine/vga_font.h"

namespace vorkel::machine {

namespace {
// The BIOS data area's cursor of page 0: column, then row.
constexpr std::uint32_t kBiosCursor = 0x0450;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kBlank = ' ';
constexpr int kCursorFirstRow = 14;
constexpr std::uint8_t kBlinkBit = 0x80;
}  // namespace

// Does no range check. Column 2 of row 1 is cell 82, at B80A4h.
std::uint32_t TextConsole::cellAddress(int column, int row) const {
  return kTextMemory + 2u * static_cast<std::uint32_t>(row * kTextColumns + column);
}

void TextConsole::clear() {
  scrollUp(0, kDefaultAttribute, 0, 0, kTextRows - 1, kTextColumns - 1);
  setCursor({0, 0});
}

TextCursor TextConsole::cursor() const {
  // Other code can write these bytes too, so a stored column of 200 reads as 79 and the cell
  // address stays on the screen.
  const int column = std::min<int>(memory_.read8(kBiosCursor), kTextColumns - 1);
  const int row = std::min<int>(memory_.read8(kBiosCursor + 1), kTextRows - 1);
  return {column, row};
}

void TextConsole::setCursor(TextCursor c) {
  memory_.write8(kBiosCursor, static_cast<std::uint8_t>(std::clamp(c.column, 0, kTextColumns - 1)));
  memory_.write8(kBiosCursor + 1, static_cast<std::uint8_t>(std::clamp(c.row, 0, kTextRows - 1)));
}

std::uint8_t TextConsole::character(int column, int row) const { return memory_.read8(cellAddress(column, row)); }
std::uint8_t TextConsole::attribute(int column, int row) const { return memory_.read8(cellAddress(column, row) + 1); }

void TextConsole::scrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom, int right) {
  // Each far edge is clamped against its near edge, so the window keeps at least one cell: top 10
  // with bottom 5 becomes row 10 alone.
  top = std::clamp(top, 0, kTextRows - 1);
  bottom = std::clamp(bottom, top, kTextRows - 1);
  left = std::clamp(left, 0, kTextColumns - 1);
  right = std::clamp(right, left, kTextColumns - 1);
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  auto text = memory_.block(kTextMemory, kTextBytes);
  const auto width = static_cast<std::size_t>(right - left + 1) * 2;
  // Going downwards, each source row is read before it is overwritten. With one line over the full
  // screen, rows 0 to 23 copy from below and row 24 is blanked.
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* to = text.data() + (row * kTextColumns + left) * 2;
    if (row + lines <= bottom) {
      std::copy_n(text.data() + ((row + lines) * kTextColumns + left) * 2, width, to);
    } else {
      for (std::size_t i = 0; i < width; i += 2) {
        to[i] = kBlank;
        to[i + 1] = attribute;
      }
    }
  }
}

void TextConsole::teletype(std::uint8_t c) {
  TextCursor at = cursor();
  switch (c) {
    // Leaves without touching cells or cursor.
    case kBell: return;
    case kCarriageReturn: at.column = 0; break;
    // Only moves the cursor: the character stays, and column 0 does not step back to the row
    // above.
    case kBackspace:
      if (at.column > 0) --at.column;
      break;
    case kLineFeed: ++at.row; break;
    default:
      // Teletype keeps the attribute the cell already has.
      memory_.write8(cellAddress(at.column, at.row), c);
      // A character in column 79 wraps at once, so one in the last cell already scrolls the
      // screen.
      if (++at.column == kTextColumns) {
        at.column = 0;
        ++at.row;
      }
      break;
  }
  // The cursor was read clamped and moves down at most one row, so testing for equality is enough.
  if (at.row == kTextRows) {
    // The bottom line scrolls up, the new line taking the attribute of the
    // cell at the cursor.
    scrollUp(1, attribute(at.column, kTextRows - 1), 0, 0, kTextRows - 1, kTextColumns - 1);
    at.row = kTextRows - 1;
  }
  setCursor(at);
}

void TextConsole::writeCells(std::uint8_t c, std::uint8_t attribute, int count) {
  const TextCursor at = cursor();
  std::uint32_t cell = static_cast<std::uint32_t>(at.row * kTextColumns + at.column);
  // Runs on across row ends but stops at the last cell without scrolling: from column 78 of row
  // 24, a count of 5 writes two cells.
  for (int i = 0; i < count && cell < kTextCells; ++i, ++cell) {
    memory_.write8(kTextMemory + 2 * cell, c);
    memory_.write8(kTextMemory + 2 * cell + 1, attribute);
  }
}

void renderTextScreen(std::span<const std::uint8_t> cells, TextCursor cursor, bool cursorOn, bool blinkOn,
                      std::span<std::uint8_t> out) {
  if (cells.size() < kTextBytes || out.size() < kTextPixels) return;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * kTextColumns + column) * 2;
      const std::uint8_t c = cells[cell];
      const std::uint8_t a = cells[cell + 1];
      // Bit 7 means blink, which leaves backgrounds 0 to 7: attribute 9Fh is colour 15 on 1,
      // blinking.
      const std::uint8_t background = (a >> 4) & 0x07;
      const std::uint8_t foreground = a & 0x0F;
      const bool inkShown = blinkOn || !(a & kBlinkBit);
      const bool cursorHere = cursorOn && cursor.column == column && cursor.row == row;
      for (int y = 0; y < kGlyphHeight; ++y) {
        std::uint8_t bits = inkShown ? glyphRow(c, y) : 0;
        // Set after the glyph bits, so the cursor shows even while a blinking character is hidden.
        if (cursorHere && y >= kCursorFirstRow) bits = 0xFF;
        std::uint8_t* px = out.data() + static_cast<std::size_t>(row * kGlyphHeight + y) * kTextPixelWidth +
                           static_cast<std::size_t>(column) * kCellWidth;
        for (int x = 0; x < kGlyphWidth; ++x) px[x] = (bits & (0x80 >> x)) ? foreground : background;
        // The ninth column: blank, but the cursor's line runs through it.
        px[kGlyphWidth] = (cursorHere && y >= kCursorFirstRow) ? foreground : background;
      }
    }
  }
}

}  // namespace vorkel::machine
