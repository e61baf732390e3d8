// Indexed PNG files: a 320x200 frame with its DAC palette, exactly.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "machine/vga.h"

namespace vorkel::host {

// Writes an 8-bit indexed PNG; the palette's 6-bit components are expanded
// as the screen shows them. Returns an empty string or the error.
std::string writeIndexedPng(const std::filesystem::path& path, int width, int height,
                            std::span<const std::uint8_t> pixels, const machine::DacPalette& palette);
// Writes an 8-bit RGB PNG from 3 bytes per pixel.
std::string writeRgbPng(const std::filesystem::path& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace vorkel::host
