// The opening panorama: a sunset over the sea, 1280 pixels wide, seen
// through a 320-pixel window that slides from left to right over 30
// seconds: cliffs and mountains first, the sun setting in the middle, a city
// on the shore at the end.
#include <cmath>

#include "tools/data/content.h"

namespace vorkel::data {
namespace {

constexpr int kHeight = 200;
constexpr int kHorizon = 138;
constexpr double kSunX = 640, kSunY = 100, kSunRadius = 46;

// Palette ranges.
constexpr int kSky = 0, kSkyShades = 64;
constexpr int kSun = 64, kSunShades = 32;
constexpr int kFar = 96, kMid = 128, kNear = 160, kRangeShades = 32;
constexpr int kSea = 192, kSeaShades = 32;
constexpr int kBuilding = 224, kBuildingShades = 4;
constexpr int kWindow = 228, kWindowShades = 8;
constexpr int kBeacon = 236, kBeaconShades = 4;
constexpr int kStar = 240, kStarShades = 8;
constexpr int kGlint = 248, kGlintShades = 8;

Palette panoramaPalette() {
  Palette p{};
  fillGradient(p, kSky, kSkyShades,
               {{0.0, {1, 1, 8}}, {0.35, {8, 3, 22}}, {0.62, {30, 8, 32}}, {0.82, {54, 22, 22}}, {1.0, {63, 44, 18}}});
  fillGradient(p, kSun, kSunShades, {{0.0, {63, 63, 42}}, {0.45, {63, 44, 12}}, {1.0, {60, 14, 12}}});
  fillGradient(p, kFar, kRangeShades, {{0.0, {14, 5, 22}}, {0.7, {28, 10, 30}}, {1.0, {44, 18, 32}}});
  fillGradient(p, kMid, kRangeShades, {{0.0, {5, 2, 11}}, {0.7, {14, 5, 19}}, {1.0, {30, 12, 22}}});
  fillGradient(p, kNear, kRangeShades, {{0.0, {1, 0, 3}}, {0.7, {5, 2, 8}}, {1.0, {24, 10, 14}}});
  fillGradient(p, kSea, kSeaShades, {{0.0, {2, 1, 8}}, {0.5, {8, 3, 20}}, {0.85, {24, 8, 28}}, {1.0, {40, 16, 28}}});
  fillGradient(p, kBuilding, kBuildingShades, {{0.0, {2, 1, 5}}, {1.0, {9, 4, 14}}});
  fillGradient(p, kWindow, kWindowShades, {{0.0, {30, 20, 6}}, {1.0, {63, 58, 28}}});
  fillGradient(p, kBeacon, kBeaconShades, {{0.0, {30, 2, 2}}, {1.0, {63, 16, 10}}});
  fillGradient(p, kStar, kStarShades, {{0.0, {14, 12, 24}}, {1.0, {63, 63, 63}}});
  fillGradient(p, kGlint, kGlintShades, {{0.0, {50, 26, 14}}, {1.0, {63, 62, 46}}});
  return p;
}

// A mountain ridge: the height above the horizon at each column.
struct Ridge {
  std::vector<TileNoise> octaves;
  double base, amplitude;
  double height(double x) const { return base + amplitude * fractalNoise(octaves, x / kPanoramaWidth, 0.37); }
};

double sunGlow(double x, double y) {
  const double d = std::hypot((x - kSunX) / 1.6, y - kSunY);
  return std::exp(-(d * d) / (150.0 * 150.0));
}

void drawSky(Canvas& c, Random& r) {
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < c.width; ++x) {
      const double t = static_cast<double>(y) / kHorizon;
      c.at(x, y) = ditherShade(kSky, kSkyShades, t * t * 0.85 + 0.15 * t + 0.35 * sunGlow(x, y), x, y);
    }
  // Stars in the dark upper sky, fewer towards the glow.
  for (int i = 0; i < 900; ++i) {
    const int x = r.below(c.width), y = r.below(kHorizon * 3 / 5);
    const double dark = 1.0 - static_cast<double>(y) / (kHorizon * 0.6) - sunGlow(x, y);
    if (r.unit() > dark) continue;
    const int shade = std::min(kStarShades - 1, static_cast<int>(r.unit() * r.unit() * kStarShades * dark + 1));
    c.at(x, y) = static_cast<std::uint8_t>(kStar + shade);
    if (shade >= kStarShades - 2 && y > 0) {  // the brightest ones get a small cross
      c.set(x - 1, y, kStar + 1);
      c.set(x + 1, y, kStar + 1);
      c.set(x, y - 1, kStar + 1);
      c.set(x, y + 1, kStar + 1);
    }
  }
}

void drawSun(Canvas& c) {
  for (int y = static_cast<int>(kSunY - kSunRadius); y < kHorizon; ++y) {
    // Stripes cut into the lower half widen towards the horizon.
    const double below = y - (kSunY - 18);
    if (below > 0 && std::fmod(below, 8.0) < below / 10.0) continue;
    for (int x = static_cast<int>(kSunX - kSunRadius); x <= static_cast<int>(kSunX + kSunRadius); ++x) {
      if (std::hypot(x - kSunX, y - kSunY) > kSunRadius) continue;
      c.at(x, y) = ditherShade(kSun, kSunShades, (y - (kSunY - kSunRadius)) / (2 * kSunRadius), x, y);
    }
  }
}

// Fills a mountain range from its ridge down to `floorY`, lit from the sun's
// side: slopes that face the sun are brighter near the ridge.
void drawRange(Canvas& c, const Ridge& ridge, int first, double keepClearOfSun, int floorY) {
  for (int x = 0; x < c.width; ++x) {
    const double clear = 1.0 - keepClearOfSun * std::exp(-std::pow((x - kSunX) / 170.0, 2));
    const double h = ridge.height(x) * clear;
    const double slope = ridge.height(x + 1) * clear - h;
    const bool facing = (x < kSunX) == (slope < 0);  // the slope falls towards the sun
    const int top = kHorizon - static_cast<int>(h);
    for (int y = std::max(0, top); y < floorY && y < kHeight; ++y) {
      const double depth = static_cast<double>(y - top) / std::max(1.0, kHorizon - top + 0.0);
      double t = 0.55 * (1.0 - depth) + 0.1;
      if (facing) t += 0.45 * std::exp(-(y - top) / 6.0) * std::min(1.0, std::abs(slope) * 1.5);
      t += 0.15 * sunGlow(x, y);
      c.at(x, y) = ditherShade(first, kRangeShades, t, x, y);
    }
  }
}

void drawSea(Canvas& c, Random& r) {
  for (int y = kHorizon; y < kHeight; ++y) {
    const double t = static_cast<double>(y - kHorizon) / (kHeight - kHorizon);  // 0 at the horizon
    for (int x = 0; x < c.width; ++x) {
      const double wave = 0.05 * std::sin(x * 0.05 + y * 1.7) * std::sin(y * 0.9);
      c.at(x, y) = ditherShade(kSea, kSeaShades, 0.95 - 0.8 * t + 0.4 * sunGlow(x, kHorizon) * (1 - t) + wave, x, y);
    }
    // The sun's path on the water: glints in short strokes, wider nearer us.
    const double halfWidth = kSunRadius * (0.7 + 1.4 * t);
    for (int k = 0; k < 14; ++k) {
      const double off = (r.unit() * 2 - 1) * halfWidth;
      const int len = 2 + r.below(4 + static_cast<int>(10 * t));
      const double fall = 1.0 - std::abs(off) / halfWidth;
      const int shade = std::clamp(static_cast<int>(fall * (1.0 - 0.5 * t) * kGlintShades + r.unit() * 2), 0,
                                   kGlintShades - 1);
      for (int i = 0; i < len; ++i)
        c.set(static_cast<int>(kSunX + off) + i, y, static_cast<std::uint8_t>(kGlint + shade));
    }
  }
}

// The city on the shore: buildings with lit windows and red beacons, their
// lights mirrored on the water.
void drawCity(Canvas& c, Random& r) {
  int x = 930;
  while (x < 1270) {
    const int w = 10 + r.below(20), h = 14 + r.below(50) + (x > 1060 && x < 1180 ? 22 : 0);
    const int top = kHorizon - h;
    const int shade = r.below(kBuildingShades);
    for (int by = top; by < kHorizon + 2; ++by)
      for (int bx = x; bx < x + w && bx < c.width; ++bx) c.at(bx, by) = static_cast<std::uint8_t>(kBuilding + shade);
    for (int wy = top + 3; wy < kHorizon - 2; wy += 4)
      for (int wx = x + 2; wx < x + w - 2; wx += 3) {
        if (r.unit() > 0.38) continue;
        const auto lit = static_cast<std::uint8_t>(kWindow + r.below(kWindowShades));
        c.set(wx, wy, lit);
        c.set(wx, wy + 1, lit);
        const int my = 2 * kHorizon + 2 - wy;  // the mirror image, shimmering
        if (my < kHeight && r.unit() < 0.7)
          c.set(wx + r.below(3) - 1, my, static_cast<std::uint8_t>(kWindow + r.below(3)));
      }
    if (h > 50) {
      c.set(x + w / 2, top - 1, kBeacon + kBeaconShades - 1);
      c.set(x + w / 2, top - 2, kBeacon + 1);
    }
    x += w + r.below(4);
  }
}

// A lighthouse on the cliff, its beam sweeping out over the sea.
void drawLighthouse(Canvas& c, const Ridge& cliff) {
  constexpr int kX = 236, kWidth = 6, kTower = 26;
  constexpr int kMiddle = kX + kWidth / 2;
  const int base = kHorizon + 24 - static_cast<int>(cliff.height(kMiddle) + 12) + 2;
  const int lampY = base - kTower - 3;
  // The beam first, so the tower stands in front of it: the sky lightened
  // along a narrow cone towards the upper right.
  for (int x = kX; x < kX + 150; ++x) {
    const double dist = x - kX;
    const double centre = lampY - dist * 0.3, half = 2.0 + dist * 0.08;
    for (int y = static_cast<int>(centre - half); y <= static_cast<int>(centre + half); ++y) {
      if (!c.inside(x, y)) continue;
      const double fall = (1.0 - std::abs(y - centre) / (half + 1)) * (1.0 - dist / 150.0);
      // Lighter within the same range of shades, sky or mountain.
      const int v = c.at(x, y);
      const int first = v < kSkyShades ? kSky : (v >= kFar && v < kNear ? v - (v - kFar) % kRangeShades : -1);
      if (first < 0) continue;
      const int last = first + (first == kSky ? kSkyShades : kRangeShades) - 1;
      c.at(x, y) = static_cast<std::uint8_t>(std::min(last, v + static_cast<int>(30 * fall)));
    }
  }
  for (int y = base - kTower; y < base; ++y) {
    const int narrow = (y - (base - kTower)) / 10;  // the tower widens towards its foot
    const bool red = ((y - (base - kTower)) / 5) % 2 == 0;
    for (int x = kX - narrow; x < kX + kWidth + narrow; ++x)
      c.set(x, y, static_cast<std::uint8_t>(red ? kBeacon + 2 : kStar + 5));
  }
  for (int x = kX - 1; x < kX + kWidth + 1; ++x) c.set(x, base - kTower - 1, kBuilding + 1);
  for (int y = lampY - 1; y <= lampY + 1; ++y)
    for (int x = kX + 1; x < kX + kWidth - 1; ++x) c.set(x, y, kGlint + kGlintShades - 1);
  for (int x = kX; x < kX + kWidth; ++x) c.set(x, lampY - 2, kBeacon + 1);
}

}  // namespace

Picture makePanorama(std::uint64_t seed) {
  Picture p{panoramaPalette(), Canvas(kPanoramaWidth, kHeight)};
  Random r(seed ^ 0x9A40);
  drawSky(p.pixels, r);
  drawSun(p.pixels);
  const Ridge far{makeOctaves(seed + 1, 8, 5), 10, 62};
  const Ridge mid{makeOctaves(seed + 2, 6, 5), -14, 78};
  drawRange(p.pixels, far, kFar, 0.85, kHorizon);
  drawRange(p.pixels, mid, kMid, 1.0, kHorizon);
  drawSea(p.pixels, r);
  // Cliffs in front on the left, falling into the sea.
  const Ridge cliff{makeOctaves(seed + 3, 10, 4), 0, 60};
  Canvas& c = p.pixels;
  const auto rock = makeOctaves(seed + 4, 16, 4);
  for (int x = 0; x < 420; ++x) {
    const double fall = std::clamp((420.0 - x) / 140.0, 0.0, 1.0);
    const double h = (cliff.height(x) + 12) * std::sqrt(fall);
    const int top = kHorizon + 24 - static_cast<int>(h);
    for (int y = std::max(0, top); y < kHeight; ++y) {
      double t = 0.35 * (1.0 - static_cast<double>(y - top) / (kHeight - top));
      t += 0.6 * std::exp(-(y - top) / 3.0);  // rim lit by the sunset behind
      // Rock strata: noise stretched along the slope.
      t += 0.3 * fractalNoise(rock, x / 1280.0, y / 320.0) * (1.0 - t);
      c.at(x, y) = ditherShade(kNear, kRangeShades, t, x, y);
    }
  }
  drawLighthouse(c, cliff);
  drawCity(c, r);
  return p;
}

}  // namespace vorkel::data
