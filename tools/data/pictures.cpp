// The three still pictures. Each uses 0..223 for itself and keeps 224..255
// for the overlay's gold, the same in all three palettes, so the frame looks
// the same whichever picture it is stamped on.
#include <cmath>
#include <stdexcept>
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

// The screen is 320x200 shown at 4:3: a pixel is 1.2 times as tall as it
// is wide, so whatever is round measures its rows 1.2 times its columns.
constexpr double kPixelAspect = 1.2;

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
  fillGradient(p, kNebula, kNebulaShades,
               {{0.0, {3, 2, 9}}, {0.5, {14, 4, 22}}, {0.8, {26, 10, 32}}, {1.0, {40, 24, 44}}});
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
      const double dx = x - kPlanetX, dy = (y - kPlanetY) * kPixelAspect;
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
  for (int y = static_cast<int>(my - mr / kPixelAspect); y <= static_cast<int>(my + mr / kPixelAspect); ++y)
    for (int x = static_cast<int>(mx - mr); x <= static_cast<int>(mx + mr); ++x) {
      const double nx = (x - mx) / mr, ny = (y - my) * kPixelAspect / mr;
      if (nx * nx + ny * ny >= 1) continue;
      const double nz = std::sqrt(1 - nx * nx - ny * ny);
      const double lit = std::max(0.0, dot({nx, ny, nz}, light));
      const double surface = 0.7 + 0.3 * fractalNoise(craters, nx * 0.5 + 0.5, ny * 0.5 + 0.5);
      c.at(x, y) = ditherShade(kMoon, kMoonShades, lit * surface, x, y);
    }
  return pic;
}

// ---- Picture B: copper bars over a chrome ball floating above a grid. ----
//
// The screen is seen at 4:3, each pixel 1.2 times as tall as it is wide, so
// the camera's rows are 1.2 times as far apart as its columns and the ball
// comes out round. Every pixel is the average of 4x4 rays: the floor is one
// gradient from black through its cells to the bright grid, so that cells
// and lines too small for a pixel blend into a steady tone instead of
// flickering, in the floor near the horizon and in the ball's reflection.

constexpr int kSkyB = 0, kSkyBShades = 32;
constexpr int kCopper = 32, kBarShades = 16, kBars = 6;
constexpr int kFloor = 128, kFloorShades = 64;
constexpr int kShine = 192, kShineShades = 16;
constexpr int kHorizonB = 118;
constexpr double kBallX = 160, kBallY = 66, kBallR = 44;  // centre and radius in screen columns
constexpr double kEyeHeight = 1.6, kFocal = 160;
constexpr int kRaysPerSide = 4;
// Floor tones, as fractions of the floor gradient: cells and lines.
constexpr double kCellDark = 0.22, kCellLight = 0.40, kLineTone = 1.0, kLineWidth = 0.06;
constexpr double kShadowTone = 0.19;  // what the ball's shadow darkens towards
constexpr double kFogEnd = 40.0;      // the floor fades out by this distance

constexpr Rgb kHorizonGlow = {50, 24, 44};
constexpr Rgb kBarColours[kBars] = {{63, 12, 8}, {63, 40, 4}, {60, 60, 10}, {10, 58, 14}, {8, 44, 63}, {44, 14, 63}};

Palette paletteB() {
  Palette p{};
  // Night above, a warm glow on the horizon.
  fillGradient(p, kSkyB, kSkyBShades, {{0.0, {0, 0, 3}}, {0.6, {6, 2, 18}}, {0.85, {22, 6, 32}}, {1.0, kHorizonGlow}});
  for (int b = 0; b < kBars; ++b) {
    const Rgb k = kBarColours[b];
    fillGradient(p, kCopper + b * kBarShades, kBarShades,
                 {{0.0, {k.r / 8, k.g / 8, k.b / 8}},
                  {0.8, k},
                  {1.0, {std::min(63, k.r + 24), std::min(63, k.g + 24), std::min(63, k.b + 24)}}});
  }
  // The floor's gradient starts at the horizon's glow, so that the far
  // floor fades into the same haze the sky ends in: the horizon, and its
  // image round the ball's equator, have no edge.
  fillGradient(p, kFloor, kFloorShades,
               {{0.0, kHorizonGlow},
                {0.1, {20, 8, 32}},
                {0.2, {4, 2, 22}},
                {0.40, {22, 4, 34}},
                {0.7, {14, 40, 54}},
                {1.0, {40, 63, 63}}});
  fillGradient(p, kShine, kShineShades, {{0.0, {40, 40, 48}}, {1.0, {63, 63, 63}}});
  applyLogoColours(p);
  return p;
}

// One ray's colour: a palette range and a tone within it.
struct Tone {
  int range, shades;
  double t;
};

// The sky at (fractional) screen row y: copper bars, each brightest at its
// centre, over a night that glows towards the horizon.
Tone skyB(double y) {
  static constexpr double kBarCentre[kBars] = {16, 32, 48, 64, 80, 96};
  constexpr double kBarHalf = 7;
  for (int b = 0; b < kBars; ++b) {
    const double d = std::abs(y - kBarCentre[b]);
    if (d < kBarHalf) return {kCopper + b * kBarShades, kBarShades, 1.0 - d / kBarHalf};
  }
  return {kSkyB, kSkyBShades, std::clamp(y / kHorizonB, 0.0, 1.0)};
}

// The floor at world point (wx, wz), seen from the eye: dark and light cells
// between glowing lines, fading into the horizon's haze with distance;
// `shade` 1 is full light, lower darkens towards the shadow's tone.
Tone floorB(double wx, double wz, double shade) {
  const double distance = std::hypot(wx, wz);
  if (!(distance < kFogEnd)) return {kFloor, kFloorShades, 0.0};
  const double fog = 1.0 - distance / kFogEnd;
  const double fx = wx - std::floor(wx), fz = wz - std::floor(wz);
  const double line = std::min(std::min(fx, 1 - fx), std::min(fz, 1 - fz));
  const bool odd = (static_cast<long>(std::floor(wx)) + static_cast<long>(std::floor(wz))) % 2 != 0;
  const double tone = line < kLineWidth / 2 ? kLineTone : odd ? kCellLight : kCellDark;
  const double lit = kShadowTone + (tone - kShadowTone) * shade;
  return {kFloor, kFloorShades, lit * fog};
}

struct SceneB {
  Vec eye{0, kEyeHeight, 0};
  Vec ball;
  double ballR;
  Vec light = normalised({-0.5, 0.7, -0.5});
};

SceneB sceneB() {
  // The ball in world space: the eye at (0, kEyeHeight, 0) looking along +z.
  constexpr double ballZ = 9.0;
  SceneB s;
  s.ball = {(kBallX - 160) * ballZ / kFocal, kEyeHeight + (kHorizonB - kBallY) * kPixelAspect * ballZ / kFocal, ballZ};
  s.ballR = kBallR * ballZ / kFocal;
  return s;
}

// What the ray through screen point (sx, sy) sees.
Tone traceB(const SceneB& s, double sx, double sy) {
  const Vec dir = normalised({(sx - 160.0) / kFocal, (kHorizonB - sy) * kPixelAspect / kFocal, 1.0});
  const Vec oc = s.eye + (-1.0) * s.ball;
  const double b = dot(oc, dir), disc = b * b - (dot(oc, oc) - s.ballR * s.ballR);
  if (disc > 0) {
    const Vec hit = s.eye + (-b - std::sqrt(disc)) * dir;
    const Vec n = normalised(hit + (-1.0) * s.ball);
    const Vec refl = dir + (-2.0 * dot(dir, n)) * n;
    const double spec = std::pow(std::max(0.0, dot(refl, s.light)), 30.0);
    if (spec > 0.25) return {kShine, kShineShades, spec};
    if (refl.y < 0) {
      const double k = -hit.y / refl.y;
      return floorB(hit.x + k * refl.x, hit.z + k * refl.z, 0.85);
    }
    // Reflected sky: the bars wrap the whole dome, so the elevation (0 at
    // the horizon, a right angle overhead) picks the sky's row, and the
    // horizon's glow meets the far floor at the ball's equator as it does
    // on the screen.
    const double elevation = std::atan2(refl.y, std::hypot(refl.x, refl.z));
    return skyB(kHorizonB * (1.0 - elevation / (kPi / 2)));
  }
  if (dir.y >= 0) return skyB(sy);
  const double k = kEyeHeight / -dir.y;
  const double wx = k * dir.x, wz = k * dir.z;
  // The ball's soft shadow right under it.
  const double sd = std::hypot(wx - s.ball.x, wz - s.ball.z) / (s.ballR * 1.1);
  return floorB(wx, wz, sd < 1 ? 0.25 + 0.75 * sd * sd : 1.0);
}

// A pixel from its rays: the range most of them see, its tones averaged.
std::uint8_t pixelB(const SceneB& s, int x, int y) {
  Tone tones[kRaysPerSide * kRaysPerSide];
  int n = 0;
  for (int j = 0; j < kRaysPerSide; ++j)
    for (int i = 0; i < kRaysPerSide; ++i)
      tones[n++] = traceB(s, x + (i + 0.5) / kRaysPerSide, y + (j + 0.5) / kRaysPerSide);
  int best = 0, bestCount = 0;
  for (int a = 0; a < n; ++a) {
    int count = 0;
    for (int c = 0; c < n; ++c) count += tones[c].range == tones[a].range;
    if (count > bestCount) best = a, bestCount = count;
  }
  double sum = 0;
  for (int c = 0; c < n; ++c)
    if (tones[c].range == tones[best].range) sum += tones[c].t;
  return ditherShade(tones[best].range, tones[best].shades, sum / bestCount, x, y);
}

Picture pictureB(std::uint64_t /*seed*/) {
  Picture pic{paletteB(), Canvas(kScreenWidth, kScreenHeight)};
  const SceneB scene = sceneB();
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) pic.pixels.at(x, y) = pixelB(scene, x, y);
  return pic;
}

// ---- Picture C: the end. ----

constexpr int kNight = 0, kNightShades = 48;
constexpr int kChrome = 64, kChromeShades = 48;
constexpr int kWater = 112, kWaterShades = 48;
constexpr int kDeepChrome = 160, kDeepShades = 32;
constexpr int kStarsC = 192, kStarsCShades = 16;
constexpr int kCredit = 208, kCreditShades = 16;
// The title's reflection ends about 40 rows below the horizon; the lines
// under it start after that and end above the overlay's name plate.
constexpr int kHorizonC = 80;
constexpr double kReflectionSquash = 1.3;
constexpr int kTitleTop = 28, kCreditsTop = 136, kCreditsBottom = 172, kLineStep = 9, kGapStep = 11;

Palette paletteC() {
  Palette p{};
  fillGradient(p, kNight, kNightShades, {{0.0, {0, 0, 4}}, {0.6, {6, 2, 18}}, {1.0, {22, 6, 28}}});
  fillGradient(
      p, kChrome, kChromeShades,
      {{0.0, {10, 4, 24}}, {0.45, {40, 44, 63}}, {0.5, {16, 6, 30}}, {0.8, {54, 24, 48}}, {1.0, {63, 58, 63}}});
  fillGradient(p, kWater, kWaterShades, {{0.0, {0, 0, 3}}, {1.0, {12, 4, 18}}});
  fillGradient(p, kDeepChrome, kDeepShades, {{0.0, {4, 2, 12}}, {1.0, {28, 20, 40}}});
  fillGradient(p, kStarsC, kStarsCShades, {{0.0, {10, 8, 20}}, {1.0, {63, 63, 63}}});
  fillGradient(p, kCredit, kCreditShades, {{0.0, {20, 20, 40}}, {1.0, {60, 62, 63}}});
  applyLogoColours(p);
  return p;
}

// An empty line is a small gap.
constexpr std::string_view kCredits[] = {
    "CODE NIBBLE - GRAPHICS QUARK", "MUSIC SIDEWINDER", "", "THANK YOU FOR WATCHING", "PRESS ESC TO LEAVE",
};

Picture pictureC(std::uint64_t seed) {
  Picture pic{paletteC(), Canvas(kScreenWidth, kScreenHeight)};
  Canvas& c = pic.pixels;
  Random r(seed ^ 0xC0DE);
  for (int y = 0; y < kHorizonC; ++y)
    for (int x = 0; x < c.width; ++x) c.at(x, y) = ditherShade(kNight, kNightShades, y / double(kHorizonC), x, y);
  for (int i = 0; i < 260; ++i) {
    const int x = r.below(c.width), y = r.below(kHorizonC - 10);
    c.at(x, y) = static_cast<std::uint8_t>(kStarsC +
                                           std::min(kStarsCShades - 1, static_cast<int>(r.unit() * r.unit() * 20)));
  }
  // The title in chrome, with a thin dark outline.
  constexpr std::string_view kTitle = "THE END";
  constexpr int kScale = 4;
  const int tw = textWidth(kTitle, kScale), tx = (kScreenWidth - tw) / 2, ty = kTitleTop;
  const BevelStyle chrome{static_cast<std::uint8_t>(kChrome + kChromeShades - 1), kChrome + 6, kNight + 1,
                          [](double t) {
                            return static_cast<std::uint8_t>(kChrome + std::lround(t * (kChromeShades - 1)));
                          }};
  drawBevelText(c, kTitle, tx, ty, kScale, chrome);
  // The water mirrors the sky and the title, rippled, darker and, seen at
  // a slant, squashed.
  for (int y = kHorizonC; y < c.height; ++y) {
    const double depth = static_cast<double>(y - kHorizonC) / (c.height - kHorizonC);
    for (int x = 0; x < c.width; ++x) {
      const int shift = static_cast<int>(std::lround(2.0 * std::sin(y * 0.8 + x * 0.02) * (0.3 + depth)));
      const int sy = kHorizonC - 1 - static_cast<int>((y - kHorizonC) * kReflectionSquash);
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
  drawTextCentred(c, "A VORKEL PRODUCTION", kTitleTop + 7 * kScale + 8, 1, kCredit + kCreditShades / 2);
  int y = kCreditsTop;
  for (std::string_view line : kCredits) {
    if (line.empty()) {
      y += kGapStep - kLineStep;
      continue;
    }
    drawTextCentred(c, line, y, 1, static_cast<std::uint8_t>(kCredit + kCreditShades - 1));
    y += kLineStep;
  }
  if (y - kLineStep + 7 > kCreditsBottom) throw std::logic_error("THE END's lines run into the name plate");
  return pic;
}

}  // namespace

Picture makePictureA(std::uint64_t seed) { return pictureA(seed); }
Picture makePictureB(std::uint64_t seed) { return pictureB(seed); }
Picture makePictureC(std::uint64_t seed) { return pictureC(seed); }

}  // namespace vorkel::data
