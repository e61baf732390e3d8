// The overlay: a bevelled gold frame with the group's name at its foot, in
// the logo range of the palettes. It is stamped over the still pictures and
// added at half strength over the swirl tunnel, where 224..255 become
// 112..127: bright on the ramp, so the frame still reads.
#include "tools/data/content.h"
#include "tools/data/font.h"

namespace vorkel::data {
namespace {

constexpr int kInset = 3;       // frame's distance from the screen edge
constexpr int kThickness = 4;   // frame width
constexpr int kCorner = 10;     // radius of the rounded corners
constexpr std::string_view kName = "VORKEL";

// Signed distance to a rounded rectangle's outline (positive inside).
double roundedInside(int x, int y, int left, int top, int right, int bottom, int radius) {
  const double cx = std::clamp<double>(x, left + radius, right - radius);
  const double cy = std::clamp<double>(y, top + radius, bottom - radius);
  return radius - std::hypot(x - cx, y - cy);
}

}  // namespace

Canvas makeOverlay() {
  Canvas c(kScreenWidth, kScreenHeight);
  const int left = kInset, top = kInset, right = kScreenWidth - 1 - kInset, bottom = kScreenHeight - 1 - kInset;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const double d = roundedInside(x, y, left, top, right, bottom, kCorner);
      if (d < 0 || d >= kThickness) continue;
      // Across the frame: dark rim, bright ridge, mid tone towards the inside.
      static constexpr std::uint8_t kProfile[kThickness] = {kLogoDark, kLogoBright, kLogoFirst + 22, kLogoFirst + 12};
      c.at(x, y) = kProfile[static_cast<int>(d)];
    }
  }
  // The name sits on a gap in the foot of the frame.
  const int w = textWidth(kName, 1);
  const int nx = (kScreenWidth - w) / 2, ny = bottom - 6;
  for (int y = ny - 3; y < ny + 10; ++y)
    for (int x = nx - 6; x < nx + w + 6; ++x) c.set(x, y, 0);
  const BevelStyle style{kLogoBright, kLogoFirst + 10, kLogoDark,
                         [](double t) { return static_cast<std::uint8_t>(kLogoFirst + 28 - static_cast<int>(10 * t)); }};
  drawBevelText(c, kName, nx, ny, 1, style);
  return c;
}

}  // namespace vorkel::data
