// The opening scene: a 320-pixel window slides across the 1280-pixel-wide
// Panorama, one column per tick.
#pragma once
#include <cstdint>

namespace vorkel::fx {

// Panorama: a 768-byte palette block (no header), then 200 rows of 1280
// pixels.
constexpr std::uint32_t kPanoramaWidth = 1280;
constexpr std::uint32_t kPanoramaPixelsOffset = 768;
// The last window that stays inside a row: 1280 - 320.
constexpr std::uint32_t kLastPanoramaOffset = 960;

void tickPanorama();
void framePanorama();

}  // namespace vorkel::fx
