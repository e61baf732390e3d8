// Where the picture goes in the window and the sizes of the two-step
// enlargement.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/window/display_geometry.h"

namespace vorkel::host {
namespace {

TEST(DisplayGeometry, FirstWindowSize) {
  EXPECT_EQ(initialWindowSize(3, true), (Size{960, 720}));
  EXPECT_EQ(initialWindowSize(5, true), (Size{1600, 1200}));
  EXPECT_EQ(initialWindowSize(2, false), (Size{640, 400}));
  EXPECT_EQ(initialWindowSize(1, false), (Size{320, 200}));
}

TEST(DisplayGeometry, PictureFitsAndIsCentred) {
  struct Case {
    Size output;
    bool aspect;
    Rect expected;
  };
  const Case cases[] = {
      {{960, 720}, true, {0, 0, 960, 720}},        // exactly 4:3
      {{1920, 1080}, true, {240, 0, 1440, 1080}},  // wide screen: bars left and right
      {{1000, 1000}, true, {0, 125, 1000, 750}},   // square window: bars above and below
      {{640, 400}, false, {0, 0, 640, 400}},       // exactly 8:5
      {{640, 480}, false, {0, 40, 640, 400}},
      {{1920, 1080}, false, {96, 0, 1728, 1080}},
      {{1, 1}, true, {0, 0, 1, 1}},  // never smaller than a pixel
      {{0, 0}, true, {0, 0, 1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pictureRect(c.output, c.aspect), c.expected) << c.output.w << "x" << c.output.h << " " << c.aspect;
}

// Over many window sizes: inside the window, touching two opposite edges,
// as near the wanted shape as whole pixels allow.
TEST(DisplayGeometry, PictureKeepsItsShapeAtEverySize) {
  for (bool aspect : {true, false}) {
    const double ratio = aspect ? 4.0 / 3.0 : 8.0 / 5.0;
    for (int w = 50; w <= 2000; w += 37) {
      for (int h = 50; h <= 1500; h += 41) {
        const Rect r = pictureRect({w, h}, aspect);
        ASSERT_GE(r.x, 0);
        ASSERT_GE(r.y, 0);
        ASSERT_LE(r.x + r.w, w);
        ASSERT_LE(r.y + r.h, h);
        ASSERT_TRUE(r.w == w || r.h == h) << w << "x" << h;
        ASSERT_LE(std::abs(r.x * 2 + r.w - w), 1);
        ASSERT_LE(std::abs(r.y * 2 + r.h - h), 1);
        // Within one pixel of the exact shape.
        if (r.w == w)
          ASSERT_LE(std::abs(r.h - r.w / ratio), 1.0) << w << "x" << h;
        else
          ASSERT_LE(std::abs(r.w - r.h * ratio), 1.0) << w << "x" << h;
      }
    }
  }
}

TEST(DisplayGeometry, PrescaleIsTheSmallestWholeMultipleThatCovers) {
  struct Case {
    Size picture;
    int maxTexture;
    Size expected;
  };
  const Case cases[] = {
      {{960, 720}, 16384, {960, 800}},      // 3 x 3.6: 3 across, 4 down
      {{1600, 1200}, 16384, {1600, 1200}},  // 5 x 6 exactly: the linear step changes nothing
      {{640, 400}, 16384, {640, 400}},     {{1440, 1080}, 16384, {1600, 1200}},
      {{100, 50}, 16384, {320, 200}},  // smaller than the frame: no enlargement
      {{3840, 2880}, 8192, {3840, 3000}},  {{3840, 2880}, 2048, {1920, 2000}},  // limited by the largest texture
  };
  for (const Case& c : cases) EXPECT_EQ(prescaleSize(c.picture, c.maxTexture), c.expected) << c.picture.w;
}

}  // namespace
}  // namespace vorkel::host
