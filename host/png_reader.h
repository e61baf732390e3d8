// Reading PNG files back: indexed pictures with their palettes, and the
// grey or colour images that carry coordinate maps.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorkel::host {

enum class PngKind { kIndexed, kGrey, kRgb, kOther };

struct PngImage {
  int width = 0, height = 0;
  PngKind kind = PngKind::kOther;
  int bitDepth = 0;    // per sample as stored: 1..8 for indexed, 8 or 16 otherwise
  bool alpha = false;  // an alpha channel or a transparency chunk
  // Indexed: one byte per pixel. Grey and RGB: one or three samples per
  // pixel, 8-bit samples as bytes, 16-bit samples as two bytes, high first.
  std::vector<std::uint8_t> samples;
  std::vector<std::array<std::uint8_t, 3>> palette;  // indexed only: the PLTE entries
};

// Reads the whole image; on failure `error` says why, beginning with the
// file's name, and the result is empty.
PngImage readPng(const std::filesystem::path& path, std::string& error);

}  // namespace vorkel::host
