// The off-screen image every scene draws into, the show's scene parameters,
// the presentation of a finished frame, the palette upload and the
// whole-image operations that several scenes share.
//
// All operations work on palette indices, never on colours: fading and
// adding change the index stored in a pixel.
#pragma once
#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "resources/resources.h"

namespace vorkel::fx {

using platform::ProgramAddress;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr std::uint32_t kScreenPixels = 64000;
constexpr std::uint32_t kPaletteBytes = 768;

// ScrollPicture is 320 x 445 pixels; its 64000-byte window may start at most
// at the first of its last 200 rows: 142400 - 64000.
constexpr std::uint32_t kScrollPicturePixels = 320 * 445;
constexpr std::uint32_t kLastPictureOffset = kScrollPicturePixels - kScreenPixels;

// The per-frame displacement of the swirl tunnel: whole start values at
// pixel (0, 0), steps with 16 fraction bits per pixel (x) and per row (y).
struct SwirlField {
  std::int32_t startU = 0;
  std::int32_t startV = 0;
  std::int32_t stepUx = 0;
  std::int32_t stepVx = 0;
  std::int32_t stepUy = 0;
  std::int32_t stepVy = 0;
};

// Everything the show draws from and with, at its start values. Tick
// handlers (in the timer interrupt) are the only writers of the scene
// parameters; frame routines (in the main loop) only read them. Each
// parameter is one byte or one 32-bit word, written and read whole.
struct FxState {
  std::array<std::uint8_t, kScreenPixels> frameBuffer{};  // never cleared during the show
  ProgramAddress videoMemory = 0;
  std::uint32_t pictureOffset = 0;   // 0..kLastPictureOffset, byte offset of the ScrollPicture window
  std::uint32_t panoramaOffset = 0;  // 0..960, panorama column at the left edge
  bool panoramaPaletteSet = false;
  std::uint8_t scrollU = 0;  // texture scroll, wraps modulo 256
  std::uint8_t scrollV = 0;
  std::uint32_t zoomPhase = 0;      // 0..8191, index into SineTable
  std::uint32_t rotationAngle = 0;  // 0..8191, 8192 steps to a full turn
  bool dimPaletteSet = false;
  SwirlField swirlField{};
};

extern FxState fxState;
// Back to the show's start: a black frame buffer and every parameter at 0.
void resetFxState();

// The names the scenes use.
inline std::array<std::uint8_t, kScreenPixels>& FrameBuffer = fxState.frameBuffer;
inline ProgramAddress& VideoMemory = fxState.videoMemory;
inline std::uint32_t& pictureOffset = fxState.pictureOffset;
inline std::uint32_t& panoramaOffset = fxState.panoramaOffset;
inline bool& panoramaPaletteSet = fxState.panoramaPaletteSet;
inline std::uint8_t& scrollU = fxState.scrollU;
inline std::uint8_t& scrollV = fxState.scrollV;
inline std::uint32_t& zoomPhase = fxState.zoomPhase;
inline std::uint32_t& rotationAngle = fxState.rotationAngle;
inline bool& dimPaletteSet = fxState.dimPaletteSet;
inline SwirlField& swirlField = fxState.swirlField;

// The sum of two bytes, limited to 255: where the byte add wraps, the sum
// is below either addend. Every pass that adds a layer does this over whole
// rows, which the compiler turns into vector adds.
constexpr std::uint8_t saturatingAdd(std::uint8_t a, std::uint8_t b) {
  const auto sum = static_cast<std::uint8_t>(a + b);
  return sum < a ? std::uint8_t{255} : sum;
}

// Copies FrameBuffer to the screen. `routine` is the name of the frame
// routine that drew the frame; it goes to the host with the tick and the
// scene parameters as they stand now.
void present(const char* routine);

// Writes 0 to the DAC write index (3C8h), then the 768 bytes of the block to
// the DAC data port (3C9h). The upload runs with interrupts held off, so a
// palette upload from the timer interrupt can never land in the middle of
// it and shift the DAC's index under it; a tick that comes meanwhile is
// taken as soon as the upload ends.
void setPalette(ProgramAddress paletteBlock);

// Every pixel p becomes p / 8: the trail that the tunnel frames keep.
void fadeFrame();
// Adds the 64000-byte window of ScrollPicture that starts at pictureOffset,
// with saturation.
void addScrollPicture();
// Adds Overlay at half strength (each byte shifted right by 1), with
// saturation.
void addHalfOverlay();
// Every non-zero Overlay byte replaces the pixel under it.
void stampMask();

// Where a PictureFile keeps its palette block and its pixel rows: at fixed
// offsets behind its header, which nothing here reads.
inline ProgramAddress picturePalette(resources::ResourceId picture) {
  return resources::resource(picture) + resources::kPicturePaletteOffset;
}
inline ProgramAddress picturePixels(resources::ResourceId picture) {
  return resources::resource(picture) + resources::kPicturePixelsOffset;
}

}  // namespace vorkel::fx
