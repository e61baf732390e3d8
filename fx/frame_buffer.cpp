/*
 * Scenes build each image in one array of palette indices, using passes that rewrite it in place,
 * and present hands the result to the platform with a snapshot of the show's counters. The array
 * keeps its contents between frames, so pass order matters: a fade after an added layer would dim
 * that layer too.
 */
#include "fx/frame_buffer.h"

#include <cstring>

#include "fx/show_state.h"

namespace vorkel::fx {

FxState fxState;

// Assigns into the existing object, so the header's reference names stay bound; videoMemory
// returns to 0 as well.
void resetFxState() { fxState = FxState{}; }

namespace {

constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;

// What the host learns about each presented frame, filled in place on every
// present so that presenting allocates nothing.
enum FrameNote { kTick, kPanoramaOffset, kScrollU, kScrollV, kPictureOffset, kZoomPhase, kRotationAngle, kNoteCount };
// Entries must stand in FrameNote order, because present indexes them by those enumerators.
std::array<platform::FrameValue, kNoteCount> frameValues = {{
    {"tick", 0},
    {"panoramaOffset", 0},
    {"scrollU", 0},
    {"scrollV", 0},
    {"pictureOffset", 0},
    {"zoomPhase", 0},
    {"rotationAngle", 0},
}};

}  // namespace

void present(const char* routine) {
  frameValues[kTick].value = tickCount;
  frameValues[kPanoramaOffset].value = panoramaOffset;
  frameValues[kScrollU].value = scrollU;
  frameValues[kScrollV].value = scrollV;
  frameValues[kPictureOffset].value = pictureOffset;
  frameValues[kZoomPhase].value = zoomPhase;
  frameValues[kRotationAngle].value = rotationAngle;
  const platform::FrameNotes notes{routine, frameValues};
  platform::present(FrameBuffer.data(), VideoMemory, notes);
}

void setPalette(ProgramAddress paletteBlock) {
  const auto block = platform::bytes(paletteBlock, kPaletteBytes);
  // Restoring the earlier state, not forcing interrupts on, keeps them off for a caller that had
  // disabled them.
  const bool enabled = platform::interruptsEnabled();
  platform::cli();
  platform::outb(kDacWriteIndex, 0);
  for (std::uint8_t component : block) platform::outb(kDacData, component);
  if (enabled) platform::sti();
}

void fadeFrame() {
  // An untouched 255 goes 31, 3, 0 over three fades.
  for (std::uint8_t& p : FrameBuffer) p = static_cast<std::uint8_t>(p >> 3);
}

void addScrollPicture() {
  // Taken once: a tick that moves the window mid-pass takes effect next frame.
  const std::uint32_t offset = pictureOffset;
  // The largest offset, 78400, ends the view exactly at the picture's last byte, 142400.
  const auto window = platform::bytes(picturePixels(resources::ScrollPicture) + offset, kScreenPixels);
  const std::uint8_t* source = window.data();
  std::uint8_t* pixels = FrameBuffer.data();
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) pixels[i] = saturatingAdd(pixels[i], source[i]);
}

void addHalfOverlay() {
  const auto overlay = platform::bytes(resources::resource(resources::Overlay), kScreenPixels);
  const std::uint8_t* source = overlay.data();
  std::uint8_t* pixels = FrameBuffer.data();
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
    // Halving comes before the add: pixel 200 with overlay 180 gives 200 + 90, limited to 255.
    pixels[i] = saturatingAdd(pixels[i], static_cast<std::uint8_t>(source[i] >> 1));
  }
}

void stampMask() {
  const auto overlay = platform::bytes(resources::resource(resources::Overlay), kScreenPixels);
  const std::uint8_t* source = overlay.data();
  std::uint8_t* pixels = FrameBuffer.data();
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) pixels[i] = source[i] != 0 ? source[i] : pixels[i];
}

}  // namespace vorkel::fx
