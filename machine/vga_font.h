// The character generator of the VGA's text mode: an 8x16 font of our own
// drawing for the printable ASCII range (20h to 7Eh). Other codes show as
// blank cells.
#pragma once
#include <cstdint>

namespace vorkel::machine {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// Row `row` (0 at the top) of the glyph for character code c: bit 7 is the
// leftmost pixel.
std::uint8_t glyphRow(std::uint8_t c, int row);

}  // namespace vorkel::machine
