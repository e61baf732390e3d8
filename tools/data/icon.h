// The program's icon, drawn from the show's own data file: the ringed planet
// of its first picture, as square as a 4:3 screen shows it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorkel::data {

inline constexpr int kSmallestIcon = 16, kLargestIcon = 512;

// size x size RGB pixels, three bytes each, rows top to bottom; file is a
// data file that passes the check.
std::vector<std::uint8_t> iconPixels(std::span<const std::uint8_t> file, int size);

}  // namespace vorkel::data
