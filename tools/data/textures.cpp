// The two tunnel textures, as brightness values on the tunnel palette's
// ramp. Both tile in both directions: every pattern below has a whole number
// of periods across 256 texels. They stay below about 200 so that the faded
// trail and the scrolling picture, added on top with saturation, still
// have room.
#include <cmath>

#include "tools/data/content.h"

namespace vorkel::data {
namespace {

constexpr double kTurn = 2.0 * kPi / kTextureSize;  // one period across the texture

// Bevelled tiles with glowing seams: 8 x 8 tiles of 32 texels.
constexpr int kTile = 32;
// Kept dim, so that the white text scrolling over the tunnel stands out.
constexpr double kSeamGlow = 176.0, kTileDark = 10.0, kTileLight = 68.0, kBevel = 5.0;

}  // namespace

Canvas makeTunnelTexture(std::uint64_t seed) {
  Canvas t(kTextureSize, kTextureSize);
  const auto grain = makeOctaves(seed ^ 0x7117, 8, 3);
  for (int y = 0; y < kTextureSize; ++y) {
    for (int x = 0; x < kTextureSize; ++x) {
      const int tx = x % kTile, ty = y % kTile;
      // Distance to each edge of this tile, in texels from the seam's middle.
      const double left = tx + 0.5, top = ty + 0.5, right = kTile - tx - 0.5, bottom = kTile - ty - 0.5;
      const double edge = std::min(std::min(left, right), std::min(top, bottom));
      const double n = fractalNoise(grain, x / 256.0, y / 256.0);
      // Tiles alternate in brightness like a checker board.
      const bool odd = ((x / kTile) + (y / kTile)) % 2 != 0;
      double v = (odd ? kTileDark + 16 : kTileDark) + (kTileLight - kTileDark) * n;
      if (edge < kBevel) {
        // Light comes from the upper left: those bevels are lit, the others shaded.
        const bool lit = std::min(left, top) < std::min(right, bottom);
        const double f = 1.0 - edge / kBevel;
        v += lit ? 56.0 * f : -v * 0.8 * f;
      }
      // The seam glows and bleeds a little onto the tile.
      if (edge < 2.5) v = std::max(v, kSeamGlow - 40.0 * edge);
      t.at(x, y) = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 200L));
    }
  }
  return t;
}

Canvas makeSwirlTexture(std::uint64_t seed) {
  Canvas t(kTextureSize, kTextureSize);
  Random r(seed ^ 0x5151);
  const double phase1 = r.range(0, 2 * kPi), phase2 = r.range(0, 2 * kPi), phase3 = r.range(0, 2 * kPi);
  for (int y = 0; y < kTextureSize; ++y) {
    for (int x = 0; x < kTextureSize; ++x) {
      // Nested sines of whole periods stay periodic: a plasma that tiles.
      const double a = std::sin(2 * kTurn * x + 1.4 * std::sin(kTurn * y + phase1));
      const double b = std::sin(3 * kTurn * y + 1.1 * std::sin(2 * kTurn * x + phase2));
      const double c = std::sin(kTurn * (x + y) * 2 + phase3);
      const double p = (a + b + c) / 3.0;  // -1..1
      // Contour bands give the swirl something to twist: bright ridges with
      // dark troughs between them.
      const double band = 0.5 + 0.5 * std::cos(p * 3.0 * kPi);
      // Dark enough that the overlay, added on top at half strength, stands out.
      const double v = 6.0 + 122.0 * band * band + 32.0 * (p + 1.0) / 2.0;
      t.at(x, y) = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 200L));
    }
  }
  return t;
}

}  // namespace vorkel::data
