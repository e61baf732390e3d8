#include "fx/tunnel_renderers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "resources/resources.h"

namespace vorkel::fx {

namespace {

constexpr double kTableAmplitude = 2047.0;

// 2047 sin(2 pi i / 8192) or 2047 cos(...), rounded to the nearest integer.
std::array<std::int32_t, kAngleSteps> makeTable(double (*wave)(double)) {
  std::array<std::int32_t, kAngleSteps> table{};
  for (std::uint32_t i = 0; i < kAngleSteps; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / kAngleSteps;
    table[i] = static_cast<std::int32_t>(std::lround(kTableAmplitude * wave(angle)));
  }
  return table;
}

double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }

// The swirl's fixed numbers: the displacement square is centred 30 below the
// origin; a sine entry shifted right by 3 is its half side (-256..255); a
// rotated point is scaled back by 2048 (shift 11); the top edge of the
// square spans the 320 pixels of a row, its left edge 240 rows (of which
// the screen shows 200).
constexpr std::int32_t kSwirlCentreY = 30;
constexpr int kHalfSideShift = 3;
constexpr int kRotationShift = 11;
constexpr std::int32_t kFractionOne = 65536;
constexpr std::int32_t kPixelStepDivisor = 320;
constexpr std::int32_t kRowStepDivisor = 240;

constexpr std::uint32_t kTextureTexels = 256 * 256;

static_assert(std::endian::native == std::endian::little, "map words are read as little-endian 16-bit loads");

// Texture column in the low byte of a map word, texture row in the high
// byte; the shifted coordinates wrap in their byte, so the texel index
// 256 v + u never leaves the texture.
inline std::uint16_t texelIndex(std::uint16_t mapWord, std::uint8_t du, std::uint8_t dv) {
  const auto u = static_cast<std::uint8_t>(mapWord + du);
  const auto v = static_cast<std::uint8_t>((mapWord >> 8) + dv);
  return static_cast<std::uint16_t>(v << 8 | u);
}

inline std::uint16_t mapWordAt(const std::uint8_t* map, std::uint32_t i) {
  std::uint16_t word;
  std::memcpy(&word, map + 2 * i, sizeof word);
  return word;
}

// The pass shared by the plain and the quarter-intensity tunnel.
//
// The scroll offsets are read once per pass: ticks are taken only at
// interrupt points (port accesses, sti, presentation) and the pass has none,
// so a per-pixel read would see the same values.
template <int kTexelShift>
void renderMapped(resources::ResourceId mapId, resources::ResourceId textureId) {
  const auto mapBytes = platform::bytes(resources::resource(mapId), resources::kMapBytes);
  const auto textureBytes = platform::bytes(picturePixels(textureId), kTextureTexels);
  const std::uint8_t* map = mapBytes.data();
  const std::uint8_t* texture = textureBytes.data();
  std::uint8_t* pixels = FrameBuffer.data();
  const std::uint8_t du = scrollU;
  const std::uint8_t dv = scrollV;
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
    const auto texel = static_cast<std::uint8_t>(texture[texelIndex(mapWordAt(map, i), du, dv)] >> kTexelShift);
    pixels[i] = saturatingAdd(pixels[i], texel);
  }
}

}  // namespace

const std::array<std::int32_t, kAngleSteps> SineTable = makeTable(sine);
const std::array<std::int32_t, kAngleSteps> CosineTable = makeTable(cosine);

Point rotatePoint(std::int32_t x, std::int32_t y, std::uint32_t a) {
  const std::int32_t c = CosineTable[a & (kAngleSteps - 1)];
  const std::int32_t s = SineTable[a & (kAngleSteps - 1)];
  return {(x * c - y * s) >> kRotationShift, (x * s + y * c) >> kRotationShift};
}

void prepareSwirlField() {
  const std::uint32_t a = rotationAngle;
  const std::int32_t s = SineTable[zoomPhase & (kAngleSteps - 1)] >> kHalfSideShift;
  const Point topLeft = rotatePoint(-s, kSwirlCentreY - s, a);
  const Point topRight = rotatePoint(s, kSwirlCentreY - s, a);
  const Point bottomRight = rotatePoint(s, kSwirlCentreY + s, a);
  // Signed 32-bit divisions, truncating toward zero.
  swirlField.stepUx = (topRight.x - topLeft.x) * kFractionOne / kPixelStepDivisor;
  swirlField.stepVx = (topRight.y - topLeft.y) * kFractionOne / kPixelStepDivisor;
  swirlField.stepUy = (bottomRight.x - topRight.x) * kFractionOne / kRowStepDivisor;
  swirlField.stepVy = (bottomRight.y - topRight.y) * kFractionOne / kRowStepDivisor;
  swirlField.startU = topLeft.x;
  swirlField.startV = topLeft.y;
}

void renderTunnel() { renderMapped<0>(resources::MapB, resources::TunnelTexture); }

void renderDimTunnel() { renderMapped<2>(resources::MapA, resources::TunnelTexture); }

void renderSwirlTunnel() {
  prepareSwirlField();
  const auto mapBytes = platform::bytes(resources::resource(resources::MapA), resources::kMapBytes);
  const auto textureBytes = platform::bytes(picturePixels(resources::SwirlTexture), kTextureTexels);
  const std::uint8_t* map = mapBytes.data();
  const std::uint8_t* texture = textureBytes.data();
  std::uint8_t* pixels = FrameBuffer.data();
  const std::uint8_t su = scrollU;  // once per pass, as in renderMapped
  const std::uint8_t sv = scrollV;
  const SwirlField field = swirlField;

  // Each displacement is a 24-bit accumulator: bits 16..23 the whole part,
  // bits 0..15 the fraction. A 32-bit add of the step carries from the
  // fraction into the whole part exactly as the 24-bit add does; the bits
  // above 23 are never read.
  std::uint32_t rowU = static_cast<std::uint32_t>(field.startU) << 16;
  std::uint32_t rowV = static_cast<std::uint32_t>(field.startV) << 16;
  const auto stepUx = static_cast<std::uint32_t>(field.stepUx);
  const auto stepVx = static_cast<std::uint32_t>(field.stepVx);
  const auto stepUy = static_cast<std::uint32_t>(field.stepUy);
  const auto stepVy = static_cast<std::uint32_t>(field.stepVy);
  std::uint32_t i = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    std::uint32_t accU = rowU;
    std::uint32_t accV = rowV;
    for (int x = 0; x < kScreenWidth; ++x, ++i) {
      const auto du = static_cast<std::uint8_t>(su + (accU >> 16));
      const auto dv = static_cast<std::uint8_t>(sv + (accV >> 16));
      pixels[i] = saturatingAdd(pixels[i], texture[texelIndex(mapWordAt(map, i), du, dv)]);
      accU += stepUx;
      accV += stepVx;
    }
    rowU += stepUy;
    rowV += stepVy;
  }
}

}  // namespace vorkel::fx
