// Text mode 3 as the BIOS keeps it: 80x25 cells of (character, attribute)
// at B8000h, the cursor in the BIOS data area, teletype output with
// carriage return, line feed, backspace, bell and scrolling at the bottom
// line; and the VGA's picture of it, 720x400 pixels of 9x16 cells, each
// pixel a DAC index.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "machine/memory.h"

namespace vorkel::machine {

constexpr std::uint32_t kTextMemory = 0xB8000;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr std::uint32_t kTextCells = static_cast<std::uint32_t>(kTextColumns) * kTextRows;
constexpr std::uint32_t kTextBytes = kTextCells * 2;
constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

constexpr int kCellWidth = 9;  // the eighth column of a glyph and a blank ninth
constexpr int kTextPixelWidth = kTextColumns * kCellWidth;
constexpr int kTextPixelHeight = kTextRows * 16;
constexpr std::size_t kTextPixels = static_cast<std::size_t>(kTextPixelWidth) * kTextPixelHeight;

struct TextCursor {
  int column = 0;
  int row = 0;
  bool operator==(const TextCursor&) const = default;
};

// The BIOS's text console over the PC's memory.
class TextConsole {
 public:
  explicit TextConsole(Memory& memory) : memory_(memory) {}

  // Every cell a blank in the default attribute, the cursor home.
  void clear();
  // Teletype output of one character (int 10h function 0Eh).
  void teletype(std::uint8_t c);
  // Character and attribute at the cursor, `count` times; the cursor stays.
  void writeCells(std::uint8_t c, std::uint8_t attribute, int count);
  // Scrolls the window (rows top..bottom, columns left..right) up by `lines`
  // (0: clears it), filling with blanks in `attribute`.
  void scrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);

  TextCursor cursor() const;
  void setCursor(TextCursor c);
  std::uint8_t character(int column, int row) const;
  std::uint8_t attribute(int column, int row) const;

 private:
  std::uint32_t cellAddress(int column, int row) const;
  Memory& memory_;
};

// The picture of a text screen: `cells` are the 4000 bytes at B8000h; the
// cursor shows as an underline on rows 14 and 15 of its cell while
// `cursorOn`; attribute bit 7 blinks the foreground away while `blinkOn`
// is false. `out` holds kTextPixels DAC indices (0 to 15).
void renderTextScreen(std::span<const std::uint8_t> cells, TextCursor cursor, bool cursorOn, bool blinkOn,
                      std::span<std::uint8_t> out);

}  // namespace vorkel::machine
