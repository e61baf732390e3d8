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

// What a reader takes: a regular file of at most fileBytes, an image of at
// most width x height pixels. Both are checked before the image is decoded,
// so a file that claims a huge image (a few bytes can) costs nothing.
struct PngLimits {
  std::uint64_t fileBytes = 64u << 20;
  int width = 8192, height = 8192;
};

// Reads the whole image; on failure `error` says why, beginning with the
// file's name, and the result is empty but for the header's width and
// height when an image larger than the limits was refused.
PngImage readPng(const std::filesystem::path& path, std::string& error, const PngLimits& limits = {});

}  // namespace vorkel::host
