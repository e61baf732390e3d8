// The tunnel scenes of the middle of the show: each frame fades the previous
// one, adds a tunnel and a second layer (Overlay at half strength, or a
// scrolling window of ScrollPicture) on top. The tick handlers move the
// scene parameters by fixed steps per tick, so the motion follows the tick
// rate whatever the frame rate.
#pragma once
#include <cstdint>

namespace vorkel::fx {

// Per-tick steps of one tunnel scene. pictureOffset moves down the picture
// (positive, stopping at its last window) or up (negative, stopping at 0);
// zoomPhase and rotationAngle wrap at 8192.
struct TunnelTickStep {
  int scrollU;
  int scrollV;
  int pictureOffset;
  std::uint32_t zoomPhase;
  std::uint32_t rotationAngle;
};

// One row and one column step of pictureOffset.
constexpr int kPictureRow = 320;

constexpr TunnelTickStep kSwirlOverlayStep{1, 1, 0, 17, 14};
constexpr TunnelTickStep kTunnelScrollForwardStep{1, 2, 2 * kPictureRow, 0, 0};
constexpr TunnelTickStep kTunnelScrollBackStep{1, -2, -kPictureRow, 0, 0};
constexpr TunnelTickStep kSwirlScrollForwardStep{1, 2, kPictureRow, 47, 24};
constexpr TunnelTickStep kDimScrollBackStep{2, -5, -kPictureRow, 0, 0};
constexpr TunnelTickStep kDimScrollForwardStep{-4, -3, kPictureRow, 0, 0};

// Moves the scene parameters by one tick's step, with their wraps and limits.
void advanceTunnelScene(const TunnelTickStep& step);

void tickSwirlOverlay();
void tickTunnelScrollForward();
void tickTunnelScrollBack();
void tickSwirlScrollForward();
void tickDimScrollBack();
void tickDimScrollForward();

void frameSwirlOverlay();
void frameTunnelScroll();
void frameSwirlScroll();
void frameDimTunnelScroll();

}  // namespace vorkel::fx
