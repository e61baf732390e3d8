// Coordinate maps for the tunnel renderers. Each entry names the texel a
// screen pixel shows: the column u from the angle around the centre (256
// steps per turn, so the texture's wrap is the angle's wrap and no seam
// shows) and the row v from the inverse of the distance (depth).
#include <cmath>

#include "tools/data/content.h"

namespace vorkel::data {
namespace {

constexpr double kCentreX = 159.5, kCentreY = 99.5;

struct MapShape {
  double depthScale;  // v = depthScale / radius
  int petals;         // lobes of the tunnel's cross-section (0 = round)
  double petalDepth;  // how far the lobes reach, as a fraction of the radius
  double twist;       // column turn per row of depth (u += twist * v)
};

constexpr MapShape kShapeA = {5200.0, 5, 0.22, 0.375};
constexpr MapShape kShapeB = {7000.0, 0, 0.0, 0.0};

std::vector<std::uint8_t> makeMap(const MapShape& s) {
  std::vector<std::uint8_t> map(2u * kScreenWidth * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const double dx = x - kCentreX, dy = (y - kCentreY) * 1.2;  // square pixels of a 4:3 screen
      const double angle = std::atan2(dy, dx);                    // -pi..pi
      const double radius = std::hypot(dx, dy) * (1.0 + s.petalDepth * std::cos(s.petals * angle));
      const double depth = s.depthScale / std::max(radius, 1.0);
      const double turn = angle * 128.0 / kPi + s.twist * depth;
      const auto u = static_cast<std::uint8_t>(static_cast<long>(std::floor(turn)) & 255);
      const auto v = static_cast<std::uint8_t>(static_cast<long>(std::floor(depth)) & 255);
      const std::size_t i = 2u * (static_cast<std::size_t>(y) * kScreenWidth + x);
      map[i] = u;
      map[i + 1] = v;
    }
  }
  return map;
}

}  // namespace

std::vector<std::uint8_t> makeMapA() { return makeMap(kShapeA); }
std::vector<std::uint8_t> makeMapB() { return makeMap(kShapeB); }

}  // namespace vorkel::data
