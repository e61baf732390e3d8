/*
 * Each tick moves a window over a wide image and each frame copies it over the whole frame buffer,
 * so no earlier drawing shows through.
 */
#include "fx/panorama.h"

#include <cstring>

#include "fx/frame_buffer.h"
#include "fx/show_state.h"

namespace vorkel::fx {

void tickPanorama() {
  frameRoutine = framePanorama;
  // Stays at 960 once reached; the window then ends at column 1279.
  panoramaOffset = panoramaOffset + 1 >= kLastPanoramaOffset ? kLastPanoramaOffset : panoramaOffset + 1;
}

void framePanorama() {
  const ProgramAddress panorama = resources::resource(resources::Panorama);
  // Uploads the palette on the scene's first frame only, until resetFxState clears the flag.
  if (!panoramaPaletteSet) {
    panoramaPaletteSet = true;
    setPalette(panorama);
  }
  const std::uint32_t offset = panoramaOffset;  // one window for the whole frame
  const auto image = platform::bytes(panorama, resources::kPanoramaBytes);
  const std::uint8_t* source = image.data() + kPanoramaPixelsOffset + offset;
  std::uint8_t* row = FrameBuffer.data();
  for (int r = 0; r < kScreenHeight; ++r, source += kPanoramaWidth, row += kScreenWidth) {
    std::memcpy(row, source, kScreenWidth);
  }
  present(__func__);
}

}  // namespace vorkel::fx
