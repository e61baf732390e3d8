// PNG files: a 320x200 frame with its DAC palette, exactly, and RGB pictures.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "machine/vga.h"

namespace vorkel::host {

// A pixel's width to its height as the picture is meant to be shown. Other
// than square, it goes into the PNG's pHYs chunk (with no unit), and viewers
// that read it show the picture so.
struct PixelAspect {
  std::uint32_t width = 1, height = 1;
  bool operator==(const PixelAspect&) const = default;
};

// The pixels of a width x height picture shown at 4:3: 5:6 for the 320x200
// frame, 20:27 for the 720x400 text screen.
PixelAspect fourThreePixels(int width, int height);

// Writes an 8-bit indexed PNG; the palette's 6-bit components are expanded
// as the screen shows them. Returns an empty string or the error.
std::string writeIndexedPng(const std::filesystem::path& path, int width, int height,
                            std::span<const std::uint8_t> pixels, const machine::DacPalette& palette,
                            PixelAspect aspect = {});
// Writes an 8-bit RGB PNG from 3 bytes per pixel.
std::string writeRgbPng(const std::filesystem::path& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace vorkel::host
