/*
 * Tick handlers select the routine for drawing frames and move the shared scroll, picture, zoom
 * and rotation state by a fixed step; the frame routines draw from that state, then present.
 * Several ticks may pass between two frames, and the next frame then shows their summed movement.
 * Forward and back scenes share one frame routine, since the direction lies in the step alone.
 */
#include "fx/tunnel_scenes.h"

#include "fx/frame_buffer.h"
#include "fx/show_state.h"
#include "fx/tunnel_renderers.h"

namespace vorkel::fx {

namespace {

// One subtraction is enough only while value is below 8192 and step at most 8192: 8180 + 17 = 8197
// gives 5.
std::uint32_t wrapAngle(std::uint32_t value, std::uint32_t step) {
  const std::uint32_t sum = value + step;
  return sum >= kAngleSteps ? sum - kAngleSteps : sum;
}

// The window of ScrollPicture stays within 0..kLastPictureOffset.
std::uint32_t movePictureWindow(std::uint32_t offset, int step) {
  // Signed and wider, so that moving up past the start gives a negative number to clamp: 100 - 320
  // = -220 becomes 0.
  const std::int64_t moved = static_cast<std::int64_t>(offset) + step;
  if (moved < 0) return 0;
  if (moved >= kLastPictureOffset) return kLastPictureOffset;
  return static_cast<std::uint32_t>(moved);
}

void selectFrameRoutine(FrameRoutine routine) { frameRoutine = routine; }

}  // namespace

void advanceTunnelScene(const TunnelTickStep& step) {
  // The cast wraps modulo 256, the texture's side, also for negative steps: 1 - 2 gives 255.
  scrollU = static_cast<std::uint8_t>(scrollU + step.scrollU);
  scrollV = static_cast<std::uint8_t>(scrollV + step.scrollV);
  if (step.pictureOffset != 0) pictureOffset = movePictureWindow(pictureOffset, step.pictureOffset);
  if (step.zoomPhase != 0) zoomPhase = wrapAngle(zoomPhase, step.zoomPhase);
  if (step.rotationAngle != 0) rotationAngle = wrapAngle(rotationAngle, step.rotationAngle);
}

void tickSwirlOverlay() {
  selectFrameRoutine(frameSwirlOverlay);
  advanceTunnelScene(kSwirlOverlayStep);
}

void tickTunnelScrollForward() {
  // From the timer interrupt: the picture scene before segment 9 left its
  // own palette in the DAC.
  setPalette(picturePalette(resources::ScrollPicture));
  selectFrameRoutine(frameTunnelScroll);
  advanceTunnelScene(kTunnelScrollForwardStep);
}

void tickTunnelScrollBack() {
  selectFrameRoutine(frameTunnelScroll);
  advanceTunnelScene(kTunnelScrollBackStep);
}

void tickSwirlScrollForward() {
  selectFrameRoutine(frameSwirlScroll);
  advanceTunnelScene(kSwirlScrollForwardStep);
}

void tickDimScrollBack() {
  selectFrameRoutine(frameDimTunnelScroll);
  advanceTunnelScene(kDimScrollBackStep);
}

void tickDimScrollForward() {
  selectFrameRoutine(frameDimTunnelScroll);
  advanceTunnelScene(kDimScrollForwardStep);
}

void frameSwirlOverlay() {
  setPalette(picturePalette(resources::ScrollPicture));
  drawSwirlOverlay();
  present(__func__);
}

void frameTunnelScroll() {
  drawTunnelScroll();
  present(__func__);
}

void frameSwirlScroll() {
  drawSwirlScroll();
  present(__func__);
}

void frameDimTunnelScroll() {
  // Once in the run: segment 6 follows a picture scene with its own palette;
  // segment 7 keeps what segment 6 set.
  if (!dimPaletteSet) {
    setPalette(picturePalette(resources::ScrollPicture));
    // Nothing here clears the flag, so later dim frames rely on the palette staying in place.
    dimPaletteSet = true;
  }
  drawDimTunnelScroll();
  present(__func__);
}

}  // namespace vorkel::fx
