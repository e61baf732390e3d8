// Drawing surfaces and small helpers shared by the content generators:
// an indexed canvas, 6-bit palettes with gradients, ordered dithering and a
// seeded random source. Everything here is integer or plain double
// arithmetic, so the same seed gives the same bytes on every run.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vorkel::data {

constexpr double kPi = 3.14159265358979323846;

// A rectangle of palette indices, rows top to bottom.
struct Canvas {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;

  Canvas(int w, int h, std::uint8_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void set(int x, int y, std::uint8_t v) {
    if (inside(x, y)) at(x, y) = v;
  }
  // Keeps the brighter of the old and the new value (for additive layers).
  void lighten(int x, int y, std::uint8_t v) {
    if (inside(x, y)) at(x, y) = std::max(at(x, y), v);
  }
};

// 256 entries of red, green, blue, each 0..63 as the VGA DAC takes them.
using Palette = std::array<std::uint8_t, 768>;

struct Rgb {
  int r, g, b;  // 0..63
};

struct ColourStop {
  double at;  // 0..1 along the gradient
  Rgb colour;
};

inline std::uint8_t clamp6(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 63L)); }

inline void setColour(Palette& p, int index, Rgb c) {
  p[3 * index] = clamp6(c.r);
  p[3 * index + 1] = clamp6(c.g);
  p[3 * index + 2] = clamp6(c.b);
}

// The colour at t (0..1) of a gradient through the given stops (sorted).
inline Rgb gradientColour(std::initializer_list<ColourStop> stops, double t) {
  const ColourStop* prev = stops.begin();
  for (const ColourStop* s = stops.begin(); s != stops.end(); ++s) {
    if (t <= s->at) {
      if (s == stops.begin()) return s->colour;
      const double f = (t - prev->at) / std::max(1e-9, s->at - prev->at);
      return {static_cast<int>(std::lround(prev->colour.r + f * (s->colour.r - prev->colour.r))),
              static_cast<int>(std::lround(prev->colour.g + f * (s->colour.g - prev->colour.g))),
              static_cast<int>(std::lround(prev->colour.b + f * (s->colour.b - prev->colour.b)))};
    }
    prev = s;
  }
  return prev->colour;
}

// Fills entries first..first+count-1 with a gradient through the stops.
inline void fillGradient(Palette& p, int first, int count, std::initializer_list<ColourStop> stops) {
  for (int i = 0; i < count; ++i) {
    const double t = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1);
    setColour(p, first + i, gradientColour(stops, t));
  }
}

// Ordered dithering: a 4x4 Bayer threshold in 0..1 for pixel (x, y), so a
// value between two shades becomes a fine pattern of both, as on a VGA.
inline double bayer4(int x, int y) {
  static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}

// Shade index first + round(t * (count - 1)) with dithering between shades.
inline std::uint8_t ditherShade(int first, int count, double t, int x, int y) {
  const double v = std::clamp(t, 0.0, 1.0) * (count - 1);
  const int base = static_cast<int>(v);
  const int step = (v - base) > bayer4(x, y) ? 1 : 0;
  return static_cast<std::uint8_t>(first + std::min(count - 1, base + step));
}

// SplitMix64: a small, well-mixed generator whose sequence depends only on
// the seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in 0..n-1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

 private:
  std::uint64_t state_;
};

// Tileable value noise on a lattice of `cells` per side over a period of
// `size` pixels: smooth, seamless in both directions.
class TileNoise {
 public:
  TileNoise(std::uint64_t seed, int cells) : cells_(cells), lattice_(static_cast<std::size_t>(cells * cells)) {
    Random r(seed);
    for (auto& v : lattice_) v = r.unit();
  }
  // x, y in lattice units (any real value; wraps).
  double at(double x, double y) const {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = smooth(x - x0), fy = smooth(y - y0);
    const double a = cell(x0, y0), b = cell(x0 + 1, y0), c = cell(x0, y0 + 1), d = cell(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
  }
  int cells() const { return cells_; }

 private:
  static double smooth(double t) { return t * t * (3 - 2 * t); }
  double cell(int x, int y) const {
    const int cx = ((x % cells_) + cells_) % cells_, cy = ((y % cells_) + cells_) % cells_;
    return lattice_[static_cast<std::size_t>(cy * cells_ + cx)];
  }
  int cells_;
  std::vector<double> lattice_;
};

// Fractal sum of tileable noise octaves, 0..1; `baseCells` per period at
// the first octave, doubling each octave so every octave tiles too.
inline double fractalNoise(const std::vector<TileNoise>& octaves, double u, double v) {
  double sum = 0, weight = 0, amp = 1;
  for (const TileNoise& n : octaves) {
    sum += amp * n.at(u * n.cells(), v * n.cells());
    weight += amp;
    amp *= 0.5;
  }
  return sum / weight;
}

inline std::vector<TileNoise> makeOctaves(std::uint64_t seed, int baseCells, int count) {
  std::vector<TileNoise> v;
  for (int i = 0; i < count; ++i) v.emplace_back(seed * 31 + static_cast<std::uint64_t>(i) * 977, baseCells << i);
  return v;
}

}  // namespace vorkel::data
