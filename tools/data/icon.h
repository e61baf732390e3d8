// The program's icon, drawn from the show's own data file: the ringed planet
// of its first picture, as square as a 4:3 screen shows it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vorkel::data {

inline constexpr int kSmallestIcon = 16, kLargestIcon = 512;

// size x size RGB pixels, three bytes each, rows top to bottom; file is a
// data file that passes the check.
std::vector<std::uint8_t> iconPixels(std::span<const std::uint8_t> file, int size);
// The same as an RGB PNG file, whole or not at all; "" or the error.
std::string writeIcon(std::span<const std::uint8_t> file, int size, const std::filesystem::path& out);

}  // namespace vorkel::data
