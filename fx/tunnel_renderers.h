// The three tunnel renderers: per pixel, a coordinate map gives a texel of a
// 256 x 256 texture, shifted by the scroll offsets (and, in the swirl, by a
// rotating, pulsing displacement), and the texel is added to the pixel with
// saturation.
#pragma once
#include <array>
#include <cstdint>

#include "fx/frame_buffer.h"

namespace vorkel::fx {

// 8192 steps make a full turn.
constexpr std::uint32_t kAngleSteps = 8192;

// Entry i: the integer nearest to 2047 sin(2 pi i / 8192), resp. cos, in
// double precision; from -2047 to 2047. Filled once when the program starts.
extern const std::array<std::int32_t, kAngleSteps> SineTable;
extern const std::array<std::int32_t, kAngleSteps> CosineTable;

struct Point {
  std::int32_t x;
  std::int32_t y;
  bool operator==(const Point&) const = default;
};

// (x, y) turned by angle index a about the origin; both coordinates scaled
// back by 2048 with an arithmetic shift, so they round toward minus infinity.
Point rotatePoint(std::int32_t x, std::int32_t y, std::uint32_t a);

// Fills swirlField from zoomPhase and rotationAngle, taken once.
void prepareSwirlField();

// MapB through TunnelTexture.
void renderTunnel();
// MapA through TunnelTexture at a quarter of its index (texel >> 2).
void renderDimTunnel();
// MapA through SwirlTexture, displaced by the swirl field of this frame.
void renderSwirlTunnel();

// The passes take loops built for AVX2 where this build has them (x86-64)
// and the loops may be that wide (machine::allowWideLoops caps them, so
// that a test can compare the widths on one machine), and the plain ones
// elsewhere: the same integer steps, the same pixels. wideLoopsRun says
// whether the AVX2 loops run now.
bool wideLoopsRun();

// A tunnel frame's drawing in one pass over the frame buffer: what
// fadeFrame, the renderer and then addScrollPicture (or addHalfOverlay)
// leave, pixel for pixel.
void drawTunnelScroll();     // renderTunnel, then the ScrollPicture window
void drawDimTunnelScroll();  // renderDimTunnel, then the ScrollPicture window
void drawSwirlScroll();      // renderSwirlTunnel, then the ScrollPicture window
void drawSwirlOverlay();     // renderSwirlTunnel, then Overlay at half strength

}  // namespace vorkel::fx
