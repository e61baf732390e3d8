#include "fx/picture_scenes.h"

#include <cstring>

#include "fx/frame_buffer.h"
#include "fx/show_state.h"

namespace vorkel::fx {

void tickPictureA() { frameRoutine = framePictureA; }
void tickPictureB() { frameRoutine = framePictureB; }
// From the last tick on every interrupt runs this again: the picture stays.
void tickPictureC() { frameRoutine = framePictureC; }

void framePictureA() { showPicture(resources::PictureA, __func__); }
void framePictureB() { showPicture(resources::PictureB, __func__); }
void framePictureC() { showPicture(resources::PictureC, __func__); }

void copyPicture(resources::ResourceId picture) {
  const auto pixels = platform::bytes(picturePixels(picture), kScreenPixels);
  std::memcpy(FrameBuffer.data(), pixels.data(), kScreenPixels);
}

void showPicture(resources::ResourceId picture, const char* routine) {
  // Quirk: the palette goes out before the image, so until present the
  // screen shows the previous scene's last image in the picture's palette.
  setPalette(picturePalette(picture));
  copyPicture(picture);
  stampMask();
  present(routine);
}

}  // namespace vorkel::fx
