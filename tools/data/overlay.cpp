// The overlay: a bevelled gold frame with the group's name at its foot, in
// the logo range of the palettes. It is stamped over the still pictures and
// added at half strength over the swirl tunnel, where 224..255 become
// 112..127. Adding can only brighten, so what reads there is how much is
// added: the frame is a solid band that adds at least 112 everywhere, and the
// name is cut out of a bright plate, so its letters add nothing and stand out
// against the plate by the plate's whole 127 whatever the tunnel shows.
#include "tools/data/content.h"
#include "tools/data/font.h"

namespace vorkel::data {
namespace {

constexpr int kInset = 3;      // frame's distance from the screen edge
constexpr int kThickness = 5;  // frame width
constexpr int kCorner = 10;    // radius of the rounded corners
constexpr std::string_view kName = "VORKEL";
constexpr int kNameScale = 2;
constexpr int kPlateMargin = 6, kPlateCorner = 5;
constexpr std::uint8_t kPlate = kLogoFirst + 27;

// Across the frame, from the outside in: dark rim, bright ridge, then
// tones falling towards the inside.
constexpr std::uint8_t kProfile[kThickness] = {kLogoDark, kLogoBright, kLogoBright, kLogoFirst + 24, kLogoFirst + 14};

// Signed distance to a rounded rectangle's outline (positive inside).
double roundedInside(int x, int y, int left, int top, int right, int bottom, int radius) {
  const double cx = std::clamp<double>(x, left + radius, right - radius);
  const double cy = std::clamp<double>(y, top + radius, bottom - radius);
  return radius - std::hypot(x - cx, y - cy);
}

void drawFrame(Canvas& c) {
  const int left = kInset, top = kInset, right = kScreenWidth - 1 - kInset, bottom = kScreenHeight - 1 - kInset;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double d = roundedInside(x, y, left, top, right, bottom, kCorner);
      if (d >= 0 && d < kThickness) c.at(x, y) = kProfile[static_cast<int>(d)];
    }
}

// The name cut out of a gold plate that sits on the frame's foot, a dark
// line round the plate and round each letter.
void drawNamePlate(Canvas& c) {
  const int w = textWidth(kName, kNameScale), h = 7 * kNameScale;
  const int nx = (kScreenWidth - w) / 2, ny = kScreenHeight - kInset - kThickness - h - 1;
  const int left = nx - kPlateMargin, right = nx + w - 1 + kPlateMargin;
  const int top = ny - kPlateMargin / 2 - 1, bottom = std::min(kScreenHeight - 1, ny + h + kPlateMargin / 2);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const double d = roundedInside(x, y, left, top, right, bottom, kPlateCorner);
      if (d >= 0) c.set(x, y, d < 1 ? kLogoDark : kPlate);
    }
  Canvas letters(kScreenWidth, kScreenHeight);
  forEachTextPixel(kName, nx, ny, kNameScale, [&](int x, int y) { letters.set(x, y, 1); });
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      if (letters.at(x, y) != 0) {
        c.set(x, y, 0);
        continue;
      }
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          edge = edge || (letters.inside(x + dx, y + dy) && letters.at(x + dx, y + dy) != 0);
      if (edge) c.set(x, y, kLogoDark);
    }
}

}  // namespace

Canvas makeOverlay() {
  Canvas c(kScreenWidth, kScreenHeight);
  drawFrame(c);
  drawNamePlate(c);
  return c;
}

}  // namespace vorkel::data
