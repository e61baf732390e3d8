// An edited picture mapped back onto the palette of the picture it was made
// from. Painting programs and ImageMagick save an edit of an indexed
// picture as RGB, or as indexed with a palette of their own order, which
// pack refuses or which breaks the overlay's shared entries; this gives the
// edit the original's palette and indices again.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/record/png_reader.h"

namespace vorkel::data {

struct Remapped {
  std::vector<std::uint8_t> indices;  // one per pixel, into the original's palette
  std::size_t changed = 0;            // pixels whose index is not the original's
  std::size_t nearest = 0;            // of those, pixels whose colour is in no palette entry
};

// Each pixel of `rgb` (three bytes a pixel) as an index of `palette`: the
// original's index where the colour is still that index's (so untouched
// pixels keep their index even where two entries share a colour), else the
// lowest index of that colour, else the entry nearest to it (the least sum
// of squared differences, the lowest index of those).
Remapped remapColours(std::span<const std::uint8_t> rgb, std::span<const std::uint8_t> original,
                      std::span<const std::array<std::uint8_t, 3>> palette);

// A picture as 8-bit RGB, three bytes a pixel, whatever kind the reader
// found (indexed, grey, RGB; 16-bit samples by their high byte); "" or why
// not in `error`.
std::vector<std::uint8_t> pictureColours(const host::PngImage& png, std::string& error);

struct RemapResult {
  std::string error;  // "" when OUT was written
  std::size_t changed = 0, nearest = 0;
};

// `vorkel-data remap EDITED ORIGINAL OUT`: EDITED mapped onto ORIGINAL's
// palette (an indexed picture of the same size), written to OUT as an
// indexed PNG with that palette, whole or not at all. OUT may be ORIGINAL.
RemapResult remapPicture(const std::filesystem::path& edited, const std::filesystem::path& original,
                         const std::filesystem::path& out);

}  // namespace vorkel::data
