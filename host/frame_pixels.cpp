/*
 * paletteColours works out the 256 colours once per palette, and toRgb then only looks up each
 * pixel and repeats it into a block.
 */
#include "host/frame_pixels.h"

#include <algorithm>

namespace vorkel::host {

PaletteColours paletteColours(const machine::DacPalette& palette) {
  PaletteColours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t r = machine::expandDacComponent(palette[i * 3]);
    const std::uint32_t g = machine::expandDacComponent(palette[i * 3 + 1]);
    const std::uint32_t b = machine::expandDacComponent(palette[i * 3 + 2]);
    colours[i] = (r << 16) | (g << 8) | b;
  }
  return colours;
}

bool toRgb(std::span<const std::uint8_t> pixels, int width, int height, const PaletteColours& colours, int scaleX,
           int scaleY, std::span<std::uint8_t> out) {
  if (width <= 0 || height <= 0 || scaleX <= 0 || scaleY <= 0) return false;
  const std::size_t outRow = static_cast<std::size_t>(width) * scaleX * 3;
  // Sizes are checked before the first byte is written. Enlarged 5 by 6, a 320x200 frame needs
  // 1200 rows of 4800 bytes, 5760000 in all.
  if (pixels.size() < static_cast<std::size_t>(width) * height ||
      out.size() < outRow * static_cast<std::size_t>(height) * scaleY)
    return false;
  for (int y = 0; y < height; ++y) {
    // With scaleY 6, source row 2 starts at output row 12 and its block ends at row 17.
    std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * scaleY * outRow;
    std::uint8_t* at = row;
    for (int x = 0; x < width; ++x) {
      // A pixel is one byte and the table has 256 entries, so the lookup cannot leave it.
      const std::uint32_t c = colours[pixels[static_cast<std::size_t>(y) * width + x]];
      for (int i = 0; i < scaleX; ++i) {
        *at++ = static_cast<std::uint8_t>(c >> 16);
        *at++ = static_cast<std::uint8_t>(c >> 8);
        *at++ = static_cast<std::uint8_t>(c);
      }
    }
    // The other rows of the block are copies of the first.
    for (int i = 1; i < scaleY; ++i) std::copy_n(row, outRow, row + i * outRow);
  }
  return true;
}

}  // namespace vorkel::host
