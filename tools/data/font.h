// The demo's own bitmap font: 7x7 glyphs with two-pixel strokes in 8x8
// cells, capitals, digits and the punctuation the texts use, drawn plain or
// enlarged with a bevelled, chrome-like shading.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "tools/data/canvas.h"

namespace vorkel::data {

constexpr int kGlyphCell = 8;  // advance and line height before scaling

// Whether pixel (col, row) of the glyph for c is set (lower case is drawn as
// capitals; unknown characters are blank).
bool glyphPixel(char c, int col, int row);

// Width in pixels of text drawn at the given scale.
int textWidth(std::string_view text, int scale);

// Calls plot(x, y) for every pixel of text with its top-left at (x, y).
void forEachTextPixel(std::string_view text, int x, int y, int scale, const std::function<void(int, int)>& plot);

// Draws text in one value.
void drawText(Canvas& c, std::string_view text, int x, int y, int scale, std::uint8_t value);
// Draws text centred on the canvas.
void drawTextCentred(Canvas& c, std::string_view text, int y, int scale, std::uint8_t value);

// The values of a bevelled rendering: inside the letters the shading runs
// from `body` (0..1 down the letter: a chrome band) plus a highlight on the
// upper-left edges and a shadow on the lower-right ones; `outline` rings the
// letters one pixel wide (0 for none).
struct BevelStyle {
  std::uint8_t highlight, shadow, outline;
  std::function<std::uint8_t(double)> body;
};
void drawBevelText(Canvas& c, std::string_view text, int x, int y, int scale, const BevelStyle& style);

}  // namespace vorkel::data
