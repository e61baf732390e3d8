// The three still pictures. Each uses 0..223 for itself and keeps 224..255
// for the overlay's gold, the same in all three palettes, so the frame looks
// the same whichever picture it is stamped on.
#include <cmath>
#include <string_view>

#include "tools/data/content.h"
#include "tools/data/font.h"

namespace vorkel::data {
namespace {

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec normalised(Vec a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// A field of stars in the given shade range, denser where `keep` allows.
void scatterStars(Canvas& c, Random& r, int count, int first, int shades) {
  for (int i = 0; i < count; ++i) {
    const int x = r.below(c.width), y = r.below(c.height);
    const int s = std::min(shades - 1, static_cast<int>(r.unit() * r.unit() * r.unit() * shades * 1.5));
    c.at(x, y) = static_cast<std::uint8_t>(first + s);
  }
}

// ---- Picture A: a ringed planet with a small moon over a nebula. ----

constexpr int kSpace = 0, kSpaceShades = 8, kStarsA = 8, kStarsAShades = 8;
constexpr int kPlanet = 16, kPlanetShades = 64;
constexpr int kRing = 80, kRingShades = 64;
constexpr int kNebula = 144, kNebulaShades = 64;
constexpr int kMoon = 208, kMoonShades = 16;

constexpr double kPlanetX = 122, kPlanetY = 100, kPlanetR = 62, kTilt = -0.38, kRingFlat = 0.30;
constexpr double kRingInner = 1.28, kRingOuter = 2.25, kRingGap = 1.78;

Palette paletteA() {
  Palette p{};
  fillGradient(p, kSpace, kSpaceShades, {{0.0, {0, 0, 0}}, {1.0, {3, 2, 9}}});
  fillGradient(p, kStarsA, kStarsAShades, {{0.0, {12, 12, 20}}, {1.0, {63, 63, 63}}});
  fillGradient(p, kPlanet, kPlanetShades,
               {{0.0, {1, 0, 1}}, {0.3, {22, 8, 4}}, {0.6, {50, 28, 10}}, {0.85, {60, 48, 30}}, {1.0, {63, 60, 50}}});
  fillGradient(p, kRing, kRingShades, {{0.0, {2, 2, 3}}, {0.5, {30, 26, 22}}, {1.0, {60, 56, 48}}});
  fillGradient(p, kNebula, kNebulaShades, {{0.0, {3, 2, 9}}, {0.5, {14, 4, 22}}, {0.8, {26, 10, 32}}, {1.0, {40, 24, 44}}});
  fillGradient(p, kMoon, kMoonShades, {{0.0, {2, 2, 4}}, {1.0, {50, 50, 54}}});
  applyLogoColours(p);
  return p;
}

// Ring density at distance r (in planet radii): bands and the dark gap.
double ringDensity(double r) {
  if (r < kRingInner || r > kRingOuter) return 0;
  if (std::abs(r - kRingGap) < 0.05) return 0.05;
  const double bands = 0.6 + 0.25 * std::sin(r * 37.0) + 0.15 * std::sin(r * 91.0);
  const double edge = std::min(1.0, std::min(r - kRingInner, kRingOuter - r) * 12.0);
  return bands * edge;
}

Picture pictureA(std::uint64_t seed) {
  Picture pic{paletteA(), Canvas(kScreenWidth, kScreenHeight)};
  Canvas& c = pic.pixels;
  Random r(seed ^ 0xA11A);
  const auto cloud = makeOctaves(seed ^ 0xA11B, 4, 5);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const double n = fractalNoise(cloud, x / 320.0, y / 320.0);
      const double t = std::clamp((n - 0.45) * 2.2, 0.0, 1.0) * (0.4 + 0.6 * x / 320.0);
      c.at(x, y) = t > 0.02 ? ditherShade(kNebula, kNebulaShades, t, x, y) : ditherShade(kSpace, kSpaceShades, n, x, y);
    }
  scatterStars(c, r, 420, kStarsA, kStarsAShades);

  const Vec light = normalised({-0.65, -0.45, 0.6});
  const double ct = std::cos(kTilt), st = std::sin(kTilt);
  const auto bands = makeOctaves(seed ^ 0xA11C, 4, 4);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const double dx = x - kPlanetX, dy = y - kPlanetY;
      const double rx = dx * ct + dy * st, ry = -dx * st + dy * ct;  // in the ring plane's frame
      const double ringR = std::hypot(rx, ry / kRingFlat) / kPlanetR;
      const bool onPlanet = dx * dx + dy * dy < kPlanetR * kPlanetR;
      const bool ringInFront = ry > 0;
      if (onPlanet && !(ringInFront && ringDensity(ringR) > 0.1)) {
        const double nx = dx / kPlanetR, ny = dy / kPlanetR, nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        const double lat = -nx * st + ny * ct;  // latitude along the tilted axis
        const double turb = fractalNoise(bands, 0.5 + nx * 0.15, lat * 0.5 + 0.5);
        const double band = 0.62 + 0.28 * std::sin(lat * 14.0 + turb * 5.0) + 0.1 * std::sin(lat * 37.0);
        double lit = std::max(0.0, dot({nx, ny, nz}, light));
        // The rings' shadow falls as a dark band just across the equator.
        const double shadowR = std::hypot(rx + 6.0, (ry - 10.0) / kRingFlat) / kPlanetR;
        if (ry < 8 && ringDensity(shadowR) > 0.2) lit *= 0.35;
        c.at(x, y) = ditherShade(kPlanet, kPlanetShades, band * (0.04 + 0.96 * std::pow(lit, 0.8)), x, y);
        continue;
      }
      const double d = ringDensity(ringR);
      if (d > 0.02) {
        // Rings are lit on their far left, darker where the planet shades them.
        const bool shaded = !ringInFront && rx > 0 && std::abs(ry) < kPlanetR * 0.9 && rx < kPlanetR * 1.6;
        const double bright = d * (0.55 + 0.45 * (-rx / (kRingOuter * kPlanetR) + 1) / 2) * (shaded ? 0.25 : 1.0);
        c.at(x, y) = ditherShade(kRing, kRingShades, bright, x, y);
      }
    }

  // A small cratered moon.
  constexpr double mx = 268, my = 46, mr = 15;
  const auto craters = makeOctaves(seed ^ 0xA11D, 8, 3);
  for (int y = static_cast<int>(my - mr); y <= static_cast<int>(my + mr); ++y)
    for (int x = static_cast<int>(mx - mr); x <= static_cast<int>(mx + mr); ++x) {
      const double nx = (x - mx) / mr, ny = (y - my) / mr;
      if (nx * nx + ny * ny >= 1) continue;
      const double nz = std::sqrt(1 - nx * nx - ny * ny);
      const double lit = std::max(0.0, dot({nx, ny, nz}, light));
      const double surface = 0.7 + 0.3 * fractalNoise(craters, nx * 0.5 + 0.5, ny * 0.5 + 0.5);
      c.at(x, y) = ditherShade(kMoon, kMoonShades, lit * surface, x, y);
    }
  return pic;
}

// ---- Picture B: copper bars over a chrome ball floating above a grid. ----

constexpr int kSkyB = 0, kSkyBShades = 16;
constexpr int kCopper = 16, kBarShades = 16, kBars = 6;
constexpr int kFloorA = 112, kFloorB = 144, kFloorShades = 32;
constexpr int kGrid = 176, kGridShades = 16;
constexpr int kShine = 208, kShineShades = 16;
constexpr int kHorizonB = 118;
constexpr double kBallX = 160, kBallY = 70, kBallR = 42;
constexpr double kEyeHeight = 1.6, kFocal = 160;

constexpr Rgb kBarColours[kBars] = {{63, 12, 8}, {63, 40, 4}, {60, 60, 10}, {10, 58, 14}, {8, 44, 63}, {44, 14, 63}};

Palette paletteB() {
  Palette p{};
  fillGradient(p, kSkyB, kSkyBShades, {{0.0, {0, 0, 2}}, {1.0, {6, 2, 16}}});
  for (int b = 0; b < kBars; ++b) {
    const Rgb k = kBarColours[b];
    fillGradient(p, kCopper + b * kBarShades, kBarShades,
                 {{0.0, {k.r / 8, k.g / 8, k.b / 8}}, {0.8, k}, {1.0, {std::min(63, k.r + 24), std::min(63, k.g + 24), std::min(63, k.b + 24)}}});
  }
  fillGradient(p, kFloorA, kFloorShades, {{0.0, {1, 0, 4}}, {1.0, {6, 6, 30}}});
  fillGradient(p, kFloorB, kFloorShades, {{0.0, {2, 0, 4}}, {1.0, {34, 6, 36}}});
  fillGradient(p, kGrid, kGridShades, {{0.0, {4, 10, 16}}, {1.0, {30, 63, 63}}});
  fillGradient(p, kShine, kShineShades, {{0.0, {40, 40, 48}}, {1.0, {63, 63, 63}}});
  applyLogoColours(p);
  return p;
}

// The sky at screen row y: dark with copper bars, each a gradient that is
// brightest at its centre.
std::uint8_t skyB(int x, int y) {
  static constexpr int kBarCentre[kBars] = {16, 32, 48, 64, 80, 96};
  for (int b = 0; b < kBars; ++b) {
    const int d = std::abs(y - kBarCentre[b]);
    if (d < 7) return ditherShade(kCopper + b * kBarShades, kBarShades, 1.0 - d / 7.0, x, y);
  }
  return ditherShade(kSkyB, kSkyBShades, std::clamp(y / static_cast<double>(kHorizonB), 0.0, 1.0), x, y);
}

// The floor at world point (wx, wz): a checker board fading into the fog,
// with glowing grid lines.
std::uint8_t floorB(double wx, double wz, int x, int y, double dim) {
  constexpr double kFogEnd = 40.0;  // beyond it the floor is black, and rays near the horizon reach far
  if (!(wz < kFogEnd) || !(std::abs(wx) < 4 * kFogEnd)) return kFloorA;
  const double fog = std::clamp(1.0 - wz / kFogEnd, 0.0, 1.0) * dim;
  const double fx = wx - std::floor(wx), fz = wz - std::floor(wz);
  const double line = std::min(std::min(fx, 1 - fx), std::min(fz, 1 - fz));
  if (line < 0.05 + 0.002 * wz) return ditherShade(kGrid, kGridShades, fog, x, y);
  const bool odd = (static_cast<long>(std::floor(wx)) + static_cast<long>(std::floor(wz))) % 2 != 0;
  return ditherShade(odd ? kFloorB : kFloorA, kFloorShades, fog * 0.9, x, y);
}

Picture pictureB(std::uint64_t /*seed*/) {
  Picture pic{paletteB(), Canvas(kScreenWidth, kScreenHeight)};
  Canvas& c = pic.pixels;
  const Vec light = normalised({-0.5, 0.7, -0.5});
  // The ball in world space: the eye at (0, kEyeHeight, 0) looking along +z.
  const double ballZ = 9.0, ballWorldR = kBallR * ballZ / kFocal;
  const Vec ball = {(kBallX - 160) * ballZ / kFocal, kEyeHeight - (kBallY - kHorizonB) * ballZ / kFocal, ballZ};
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const Vec dir = normalised({(x - 160.0) / kFocal, (kHorizonB - y) / kFocal, 1.0});
      const Vec eye = {0, kEyeHeight, 0};
      // Ray and ball.
      const Vec oc = eye + (-1.0) * ball;
      const double b = dot(oc, dir), disc = b * b - (dot(oc, oc) - ballWorldR * ballWorldR);
      if (disc > 0) {
        const double t = -b - std::sqrt(disc);
        const Vec hit = eye + t * dir;
        const Vec n = normalised(hit + (-1.0) * ball);
        const Vec refl = dir + (-2.0 * dot(dir, n)) * n;
        const double spec = std::pow(std::max(0.0, dot(refl, light)), 30.0);
        if (spec > 0.25) {
          c.at(x, y) = ditherShade(kShine, kShineShades, spec, x, y);
        } else if (refl.y < 0) {
          const double s = -hit.y / refl.y;
          c.at(x, y) = floorB(hit.x + s * refl.x, hit.z + s * refl.z, x, y, 0.8);
        } else {
          // Reflected sky: the bars wrap the whole dome, so the elevation
          // (0 at the horizon, a right angle overhead) picks the sky's row.
          const double elevation = std::atan2(refl.y, std::hypot(refl.x, refl.z));
          const int sy = std::clamp(static_cast<int>(kHorizonB * (1.0 - elevation / (kPi / 2))), 0, kHorizonB - 1);
          c.at(x, y) = skyB(x, sy);
        }
        continue;
      }
      if (y < kHorizonB) {
        c.at(x, y) = skyB(x, y);
        continue;
      }
      const double s = kEyeHeight / -dir.y;
      const double wx = s * dir.x, wz = s * dir.z;
      // The ball's soft shadow right under it.
      const double sd = std::hypot(wx - ball.x, (wz - ball.z) * 1.0) / (ballWorldR * 1.1);
      c.at(x, y) = floorB(wx, wz, x, y, sd < 1 ? 0.25 + 0.75 * sd * sd : 1.0);
    }
  return pic;
}

// ---- Picture C: the end. ----

constexpr int kNight = 0, kNightShades = 48;
constexpr int kChrome = 64, kChromeShades = 48;
constexpr int kWater = 112, kWaterShades = 48;
constexpr int kDeepChrome = 160, kDeepShades = 32;
constexpr int kStarsC = 192, kStarsCShades = 16;
constexpr int kCredit = 208, kCreditShades = 16;
constexpr int kHorizonC = 90;

Palette paletteC() {
  Palette p{};
  fillGradient(p, kNight, kNightShades, {{0.0, {0, 0, 4}}, {0.6, {6, 2, 18}}, {1.0, {22, 6, 28}}});
  fillGradient(p, kChrome, kChromeShades,
               {{0.0, {10, 4, 24}}, {0.45, {40, 44, 63}}, {0.5, {16, 6, 30}}, {0.8, {54, 24, 48}}, {1.0, {63, 58, 63}}});
  fillGradient(p, kWater, kWaterShades, {{0.0, {0, 0, 3}}, {1.0, {12, 4, 18}}});
  fillGradient(p, kDeepChrome, kDeepShades, {{0.0, {4, 2, 12}}, {1.0, {28, 20, 40}}});
  fillGradient(p, kStarsC, kStarsCShades, {{0.0, {10, 8, 20}}, {1.0, {63, 63, 63}}});
  fillGradient(p, kCredit, kCreditShades, {{0.0, {20, 20, 40}}, {1.0, {60, 62, 63}}});
  applyLogoColours(p);
  return p;
}

constexpr std::string_view kCredits[] = {
    "CODE NIBBLE - GRAPHICS QUARK",
    "MUSIC SIDEWINDER",
    "",
    "THANK YOU FOR WATCHING",
    "PRESS ESC TO LEAVE",
};

Picture pictureC(std::uint64_t seed) {
  Picture pic{paletteC(), Canvas(kScreenWidth, kScreenHeight)};
  Canvas& c = pic.pixels;
  Random r(seed ^ 0xC0DE);
  for (int y = 0; y < kHorizonC; ++y)
    for (int x = 0; x < c.width; ++x) c.at(x, y) = ditherShade(kNight, kNightShades, y / double(kHorizonC), x, y);
  for (int i = 0; i < 260; ++i) {
    const int x = r.below(c.width), y = r.below(kHorizonC - 10);
    c.at(x, y) = static_cast<std::uint8_t>(kStarsC + std::min(kStarsCShades - 1, static_cast<int>(r.unit() * r.unit() * 20)));
  }
  // The title in chrome, with a thin dark outline.
  constexpr std::string_view kTitle = "THE END";
  constexpr int kScale = 4;
  const int tw = textWidth(kTitle, kScale), tx = (kScreenWidth - tw) / 2, ty = 30;
  const BevelStyle chrome{static_cast<std::uint8_t>(kChrome + kChromeShades - 1), kChrome + 6, kNight + 1,
                          [](double t) { return static_cast<std::uint8_t>(kChrome + std::lround(t * (kChromeShades - 1))); }};
  drawBevelText(c, kTitle, tx, ty, kScale, chrome);
  // The water mirrors the sky and the title, rippled and darker.
  for (int y = kHorizonC; y < c.height; ++y) {
    const double depth = static_cast<double>(y - kHorizonC) / (c.height - kHorizonC);
    for (int x = 0; x < c.width; ++x) {
      const int shift = static_cast<int>(std::lround(2.0 * std::sin(y * 0.8 + x * 0.02) * (0.3 + depth)));
      const int sy = 2 * kHorizonC - 1 - y;
      const int sx = std::clamp(x + shift, 0, c.width - 1);
      const std::uint8_t above = sy >= 0 ? c.at(sx, sy) : 0;
      if (above >= kChrome && above < kChrome + kChromeShades) {
        const double t = (above - kChrome) / double(kChromeShades - 1) * (1.0 - 0.7 * depth);
        c.at(x, y) = ditherShade(kDeepChrome, kDeepShades, t, x, y);
      } else {
        c.at(x, y) = ditherShade(kWater, kWaterShades, (1.0 - depth) * 0.9 + 0.05 * std::sin(y * 1.3 + x * 0.05), x, y);
      }
    }
  }
  drawTextCentred(c, "A VORKEL PRODUCTION", 66, 1, kCredit + kCreditShades / 2);
  int y = 146;
  for (std::string_view line : kCredits) {
    drawTextCentred(c, line, y, 1, static_cast<std::uint8_t>(kCredit + kCreditShades - 1));
    y += 9;
  }
  return pic;
}

}  // namespace

Picture makePictureA(std::uint64_t seed) { return pictureA(seed); }
Picture makePictureB(std::uint64_t seed) { return pictureB(seed); }
Picture makePictureC(std::uint64_t seed) { return pictureC(seed); }

}  // namespace vorkel::data
