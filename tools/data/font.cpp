/*
 * Turns text into pixels from a constant table of bit rows and hands each set pixel to a callback.
 * The plain drawing calls pass a callback that writes one value to the canvas. The bevelled one
 * plots into a temporary mask first, because shading a pixel needs to know which of its neighbours
 * belong to a letter. Every path goes through the same glyph lookup, so case folding and blank
 * unknown characters behave alike everywhere. Nothing is kept between calls.
 */
#include "tools/data/font.h"

#include <algorithm>
#include <string>

namespace vorkel::data {
namespace {

// Each glyph is seven rows of seven columns, bit 6 the leftmost; the eighth
// row and column of the cell stay blank as spacing.
struct Glyph {
  // The lookup key; letters are stored as capitals only, so a search for a small letter must fold
  // it first.
  char c;
  // Top row first, with bit 7 unused. For example 0x7E sets bits 6 to 1, which are columns 0 to 5.
  std::uint8_t rows[7];
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'A', {0x3E, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x63}},  // .#####. ##...## ##...## ####### ##...## ##...## ##...##
    {'B', {0x7E, 0x63, 0x63, 0x7E, 0x63, 0x63, 0x7E}},  // ######. ##...## ##...## ######. ##...## ##...## ######.
    {'C', {0x3E, 0x63, 0x60, 0x60, 0x60, 0x63, 0x3E}},  // .#####. ##...## ##..... ##..... ##..... ##...## .#####.
    {'D', {0x7C, 0x66, 0x63, 0x63, 0x63, 0x66, 0x7C}},  // #####.. ##..##. ##...## ##...## ##...## ##..##. #####..
    {'E', {0x7F, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x7F}},  // ####### ##..... ##..... #####.. ##..... ##..... #######
    {'F', {0x7F, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x60}},  // ####### ##..... ##..... #####.. ##..... ##..... ##.....
    {'G', {0x3E, 0x63, 0x60, 0x6F, 0x63, 0x63, 0x3E}},  // .#####. ##...## ##..... ##.#### ##...## ##...## .#####.
    {'H', {0x63, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x63}},  // ##...## ##...## ##...## ####### ##...## ##...## ##...##
    {'I', {0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x7E}},  // ######. ..##... ..##... ..##... ..##... ..##... ######.
    {'J', {0x07, 0x03, 0x03, 0x03, 0x63, 0x63, 0x3E}},  // ....### .....## .....## .....## ##...## ##...## .#####.
    {'K', {0x63, 0x66, 0x6C, 0x78, 0x6C, 0x66, 0x63}},  // ##...## ##..##. ##.##.. ####... ##.##.. ##..##. ##...##
    {'L', {0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x7F}},  // ##..... ##..... ##..... ##..... ##..... ##..... #######
    {'M', {0x63, 0x77, 0x7F, 0x6B, 0x63, 0x63, 0x63}},  // ##...## ###.### ####### ##.#.## ##...## ##...## ##...##
    {'N', {0x63, 0x73, 0x7B, 0x6F, 0x67, 0x63, 0x63}},  // ##...## ###..## ####.## ##.#### ##..### ##...## ##...##
    {'O', {0x3E, 0x63, 0x63, 0x63, 0x63, 0x63, 0x3E}},  // .#####. ##...## ##...## ##...## ##...## ##...## .#####.
    {'P', {0x7E, 0x63, 0x63, 0x7E, 0x60, 0x60, 0x60}},  // ######. ##...## ##...## ######. ##..... ##..... ##.....
    {'Q', {0x3E, 0x63, 0x63, 0x63, 0x6B, 0x66, 0x3B}},  // .#####. ##...## ##...## ##...## ##.#.## ##..##. .###.##
    {'R', {0x7E, 0x63, 0x63, 0x7E, 0x6C, 0x66, 0x63}},  // ######. ##...## ##...## ######. ##.##.. ##..##. ##...##
    {'S', {0x3E, 0x63, 0x60, 0x3E, 0x03, 0x63, 0x3E}},  // .#####. ##...## ##..... .#####. .....## ##...## .#####.
    {'T', {0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},  // ######. ..##... ..##... ..##... ..##... ..##... ..##...
    {'U', {0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x3E}},  // ##...## ##...## ##...## ##...## ##...## ##...## .#####.
    {'V', {0x63, 0x63, 0x63, 0x63, 0x36, 0x1C, 0x08}},  // ##...## ##...## ##...## ##...## .##.##. ..###.. ...#...
    {'W', {0x63, 0x63, 0x63, 0x6B, 0x7F, 0x77, 0x63}},  // ##...## ##...## ##...## ##.#.## ####### ###.### ##...##
    {'X', {0x63, 0x63, 0x36, 0x1C, 0x36, 0x63, 0x63}},  // ##...## ##...## .##.##. ..###.. .##.##. ##...## ##...##
    {'Y', {0x66, 0x66, 0x66, 0x3C, 0x18, 0x18, 0x18}},  // ##..##. ##..##. ##..##. .####.. ..##... ..##... ..##...
    {'Z', {0x7F, 0x03, 0x06, 0x0C, 0x18, 0x30, 0x7F}},  // ####### .....## ....##. ...##.. ..##... .##.... #######
    {'0', {0x3E, 0x63, 0x67, 0x6B, 0x73, 0x63, 0x3E}},  // .#####. ##...## ##..### ##.#.## ###..## ##...## .#####.
    {'1', {0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E}},  // ..##... .###... ..##... ..##... ..##... ..##... ######.
    {'2', {0x3E, 0x63, 0x03, 0x1E, 0x30, 0x60, 0x7F}},  // .#####. ##...## .....## ..####. .##.... ##..... #######
    {'3', {0x3E, 0x63, 0x03, 0x1E, 0x03, 0x63, 0x3E}},  // .#####. ##...## .....## ..####. .....## ##...## .#####.
    {'4', {0x0E, 0x1E, 0x36, 0x66, 0x7F, 0x06, 0x06}},  // ...###. ..####. .##.##. ##..##. ####### ....##. ....##.
    {'5', {0x7F, 0x60, 0x7E, 0x03, 0x03, 0x63, 0x3E}},  // ####### ##..... ######. .....## .....## ##...## .#####.
    {'6', {0x3E, 0x60, 0x60, 0x7E, 0x63, 0x63, 0x3E}},  // .#####. ##..... ##..... ######. ##...## ##...## .#####.
    {'7', {0x7F, 0x03, 0x06, 0x0C, 0x18, 0x18, 0x18}},  // ####### .....## ....##. ...##.. ..##... ..##... ..##...
    {'8', {0x3E, 0x63, 0x63, 0x3E, 0x63, 0x63, 0x3E}},  // .#####. ##...## ##...## .#####. ##...## ##...## .#####.
    {'9', {0x3E, 0x63, 0x63, 0x3F, 0x03, 0x03, 0x3E}},  // .#####. ##...## ##...## .###### .....## .....## .#####.
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30}},  // ....... ....... ....... ....... ....... .##.... .##....
    {',', {0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x60}},  // ....... ....... ....... ....... .##.... .##.... ##.....
    {'!', {0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18}},  // ..##... ..##... ..##... ..##... ..##... ....... ..##...
    {'?', {0x3E, 0x63, 0x06, 0x0C, 0x18, 0x00, 0x18}},  // .#####. ##...## ....##. ...##.. ..##... ....... ..##...
    {':', {0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x00}},  // ....... .##.... .##.... ....... .##.... .##.... .......
    {'-', {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00}},  // ....... ....... ....... .#####. ....... ....... .......
    {'\'', {0x18, 0x18, 0x30, 0x00, 0x00, 0x00, 0x00}},  // ..##... ..##... .##.... ....... ....... ....... .......
    {'/', {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x00}},  // .....## ....##. ...##.. ..##... .##.... ##..... .......
    {'(', {0x0C, 0x18, 0x30, 0x30, 0x30, 0x18, 0x0C}},  // ...##.. ..##... .##.... .##.... .##.... ..##... ...##..
    {')', {0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x18, 0x30}},  // .##.... ..##... ...##.. ...##.. ...##.. ..##... .##....
    {'&', {0x38, 0x6C, 0x38, 0x3B, 0x6E, 0x66, 0x3B}},  // .###... ##.##.. .###... .###.## ##.###. ##..##. .###.##
    {'+', {0x00, 0x18, 0x18, 0x7E, 0x18, 0x18, 0x00}},  // ....... ..##... ..##... ######. ..##... ..##... .......
    {'*', {0x00, 0x36, 0x1C, 0x7F, 0x1C, 0x36, 0x00}},  // ....... .##.##. ..###.. ####### ..###.. .##.##. .......
    {'=', {0x00, 0x00, 0x7E, 0x00, 0x7E, 0x00, 0x00}},  // ....... ....... ######. ....... ######. ....... .......
};
// clang-format on

const Glyph* findGlyph(char c) {
  // Folding by offset relies on the letters being contiguous in the character set, as in ASCII.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  // The space has no table entry either and ends up here: it draws nothing, yet still takes a full
  // cell.
  return nullptr;
}

}  // namespace

bool glyphPixel(char c, int col, int row) {
  // Keeps the row index inside the array and the shift count below between 0 and 6; the blank
  // eighth row and column also answer false here.
  if (col < 0 || col >= 7 || row < 0 || row >= 7) return false;
  const Glyph* g = findGlyph(c);
  // Column 0 tests bit 6 and column 6 tests bit 0. The top row of A, 0x3E, is therefore clear at
  // both ends and set in columns 1 to 5.
  return g != nullptr && ((g->rows[row] >> (6 - col)) & 1) != 0;
}

// Three characters at scale 2 give (3 * 8 - 1) * 2 = 46 pixels, not 48.
int textWidth(std::string_view text, int scale) {
  // The last cell's blank column is not part of the text.
  return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphCell - 1) * scale;
}

// Each set glyph pixel becomes a square of scale by scale calls, so scale 3 makes nine. Cells
// don't overlap, so no position is plotted twice. A scale of zero or less plots nothing, and a
// line break is just a blank cell, not a new line.
void forEachTextPixel(std::string_view text, int x, int y, int scale, const std::function<void(int, int)>& plot) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With x = 10 and scale 2, the fourth character starts at 10 + 3 * 8 * 2 = 58.
    const int cx = x + static_cast<int>(i) * kGlyphCell * scale;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 7; ++col)
        if (glyphPixel(text[i], col, row))
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) plot(cx + col * scale + sx, y + row * scale + sy);
  }
}

void drawText(Canvas& c, std::string_view text, int x, int y, int scale, std::uint8_t value) {
  forEachTextPixel(text, x, y, scale, [&](int px, int py) { c.set(px, py, value); });
}

// Only the horizontal position is centred; y remains the top of the text. An odd remainder puts
// the spare pixel on the right, and text wider than the canvas gets a start of zero or below.
void drawTextCentred(Canvas& c, std::string_view text, int y, int scale, std::uint8_t value) {
  drawText(c, text, (c.width - textWidth(text, scale)) / 2, y, scale, value);
}

// Here (x, y) is the top-left of the letters themselves, so the outline reaches one pixel beyond
// them on each side, whatever the scale.
void drawBevelText(Canvas& c, std::string_view text, int x, int y, int scale, const BevelStyle& style) {
  // Work on a mask with a margin of one pixel for the outline.
  const int w = textWidth(text, scale) + 2, h = 7 * scale + 2;
  Canvas mask(w, h);
  // Starting at (1, 1) leaves the margin free all round, so the ring fits inside the mask.
  forEachTextPixel(text, 1, 1, scale, [&](int px, int py) { mask.set(px, py, 1); });
  // Positions outside the mask count as not set, which lets the neighbour tests below run over its
  // border.
  auto on = [&](int px, int py) { return mask.inside(px, py) && mask.at(px, py) != 0; };
  // Scales up to 5 give a bevel of one pixel, 6 gives two and 9 gives three.
  const int edge = std::max(1, scale / 3);  // bevel width
  for (int my = 0; my < h; ++my) {
    for (int mx = 0; mx < w; ++mx) {
      // Mask position (1, 1) lands exactly on (x, y).
      const int px = x - 1 + mx, py = y - 1 + my;
      if (!on(mx, my)) {
        // Only the four direct neighbours count, so a pixel that touches a letter just at a corner
        // stays out of the ring.
        const bool ring = on(mx - 1, my) || on(mx + 1, my) || on(mx, my - 1) || on(mx, my + 1);
        if (ring && style.outline != 0) c.set(px, py, style.outline);
        continue;
      }
      bool lit = false, dark = false;
      // A pixel is lit when a gap lies within the bevel width to its left or above, and dark when
      // one lies to its right or below.
      for (int k = 1; k <= edge; ++k) {
        lit = lit || !on(mx - k, my) || !on(mx, my - k);
        dark = dark || !on(mx + k, my) || !on(mx, my + k);
      }
      // Letter rows start at 1 in the mask, hence the subtraction. At scale 2 the 14 rows run from
      // 0 / 13 to 13 / 13, so the shading covers 0 to 1 inclusive.
      const double t = static_cast<double>((my - 1) % (7 * scale)) / (7 * scale - 1);
      // Called for every letter pixel, even those the bevel then overrides, so the style must hold
      // a callable body.
      std::uint8_t v = style.body(t);
      // Where both edges meet, as at a stroke's upper-right corner, neither override applies and
      // the body value stays.
      if (lit && !dark) v = style.highlight;
      if (dark && !lit) v = style.shadow;
      c.set(px, py, v);
    }
  }
}

}  // namespace vorkel::data
