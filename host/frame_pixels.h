// A presented frame turned into colours: the DAC's 6-bit palette expanded
// to 8 bits per component (one formula for the whole program), indexed
// pixels to RGB, and the nearest-neighbour enlargement that screenshots and
// videos use (every pixel an exact block of whole pixels).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "machine/vga.h"

namespace vorkel::host {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr std::size_t kFramePixels = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;

// The 4:3 picture of the enlarged copies: each pixel 5 wide and 6 tall, so
// 1600x1200, a pixel 1.2 times as tall as wide as a 4:3 monitor shows it.
constexpr int kWideScaleX = 5;
constexpr int kWideScaleY = 6;
constexpr int kWideWidth = kFrameWidth * kWideScaleX;
constexpr int kWideHeight = kFrameHeight * kWideScaleY;

// One 8-bit colour per palette entry, 0xRRGGBB.
using PaletteColours = std::array<std::uint32_t, 256>;
PaletteColours paletteColours(const machine::DacPalette& palette);

// Indexed pixels (width x height) to RGB bytes, each pixel repeated scaleX
// times across and scaleY times down; out holds
// width*scaleX * height*scaleY * 3 bytes. False (and nothing written) when
// a span is too small.
bool toRgb(std::span<const std::uint8_t> pixels, int width, int height, const PaletteColours& colours, int scaleX,
           int scaleY, std::span<std::uint8_t> out);

}  // namespace vorkel::host
