// The three still pictures: each frame is the picture in its own palette
// with Overlay stamped over it; nothing of the previous scene stays.
#pragma once

#include "resources/resources.h"

namespace vorkel::fx {

void tickPictureA();
void tickPictureB();
void tickPictureC();

void framePictureA();
void framePictureB();
void framePictureC();

// One frame of a picture scene, presented under the name of its frame
// routine.
void showPicture(resources::ResourceId picture, const char* routine);
// The picture's 64000 pixels over the whole of FrameBuffer.
void copyPicture(resources::ResourceId picture);

}  // namespace vorkel::fx
