/*
 * Fits the picture into a window and sizes the intermediate texture for sharp scaling, in pure
 * integer arithmetic with no state. The window calls pictureRect first and hands the size it
 * returns to prescaleSize. Zero or negative output and source sizes are raised to 1, so no
 * division by zero occurs.
 */
#include "host/window/display_geometry.h"

#include <algorithm>
#include <cstdint>

#include "host/frame_pixels.h"

namespace vorkel::host {

namespace {
// 4:3 as a monitor shows it; square pixels give 320:200 = 8:5.
constexpr int kAspectW = 4, kAspectH = 3;
constexpr int kSquareW = 8, kSquareH = 5;
constexpr int kAspectHeight = 240;  // 320 wide at 4:3

int divideRounded(std::int64_t a, std::int64_t b) { return static_cast<int>((a + b / 2) / b); }
}  // namespace

Size initialWindowSize(int scale, bool aspect) {
  return {kFrameWidth * scale, (aspect ? kAspectHeight : kFrameHeight) * scale};
}

Rect pictureRect(Size output, bool aspect) {
  const int rw = aspect ? kAspectW : kSquareW;
  const int rh = aspect ? kAspectH : kSquareH;
  const int ow = std::max(output.w, 1), oh = std::max(output.h, 1);
  Rect r;
  // Cross-multiplied ow/oh <= rw/rh, in 64 bits against overflow. 1920x1080 at 4:3 gives 5760 >
  // 4320, so the height decides: 1440x1080 at x = 240.
  if (static_cast<std::int64_t>(ow) * rh <= static_cast<std::int64_t>(oh) * rw) {
    r.w = ow;  // the width decides; bars above and below
    r.h = std::clamp(divideRounded(static_cast<std::int64_t>(ow) * rh, rw), 1, oh);
  } else {
    r.h = oh;  // the height decides; bars left and right
    r.w = std::clamp(divideRounded(static_cast<std::int64_t>(oh) * rw, rh), 1, ow);
  }
  r.x = (ow - r.w) / 2;
  r.y = (oh - r.h) / 2;
  return r;
}

Size prescaleSize(Size picture, int maxTexture) {
  return prescaleSize(picture, {kFrameWidth, kFrameHeight}, maxTexture);
}

Size prescaleSize(Size picture, Size source, int maxTexture) {
  const int sw = std::max(source.w, 1), sh = std::max(source.h, 1);
  // Rounds up, so the later linear step never enlarges unless maxTexture caps the factor:
  // 1440x1080 from 320x200 needs 5 and 6, giving 1600x1200.
  const int kx = std::max(1, (picture.w + sw - 1) / sw);
  const int ky = std::max(1, (picture.h + sh - 1) / sh);
  const int maxX = std::max(1, maxTexture / sw);
  const int maxY = std::max(1, maxTexture / sh);
  return {sw * std::min(kx, maxX), sh * std::min(ky, maxY)};
}

}  // namespace vorkel::host
