// The scenes: the panorama, the tunnel scenes with their per-tick steps,
// limits and wraps, and the still pictures; every frame checked against
// what it must be, computed here from the previous frame, the resources and
// the parameters.
#include <gtest/gtest.h>

#include <algorithm>

#include "fx/frame_buffer.h"
#include "fx/panorama.h"
#include "fx/picture_scenes.h"
#include "fx/tunnel_renderers.h"
#include "fx/tunnel_scenes.h"
#include "tests/fx_fixture.h"

namespace vorkel::fx {
namespace {

using testing::FxTest;
using testing::patternByte;
using timeline::FrameRoutine;
using timeline::TickHandler;

// The five globals that the tunnel tick handlers step, held as one value so that a test can set
// and compare them together. panoramaOffset is not among them and is checked on its own.
struct Parameters {
  std::uint8_t scrollU, scrollV;
  std::uint32_t pictureOffset, zoomPhase, rotationAngle;
  bool operator==(const Parameters&) const = default;
};

// Lets a failed comparison print the values. The casts to int matter, because a uint8_t would be
// streamed as a character.
std::ostream& operator<<(std::ostream& out, const Parameters& p) {
  return out << "{scrollU " << int{p.scrollU} << ", scrollV " << int{p.scrollV} << ", pictureOffset " << p.pictureOffset
             << ", zoomPhase " << p.zoomPhase << ", rotationAngle " << p.rotationAngle << "}";
}

Parameters current() { return {scrollU, scrollV, pictureOffset, zoomPhase, rotationAngle}; }
void setParameters(const Parameters& p) {
  scrollU = p.scrollU;
  scrollV = p.scrollV;
  pictureOffset = p.pictureOffset;
  zoomPhase = p.zoomPhase;
  rotationAngle = p.rotationAngle;
}

// Every scene test starts with patterned resources and freshly reset state, so frames can be
// predicted from the pattern and the parameters.
class SceneTest : public FxTest {
 protected:
  // The base set-up must come first: it allocates the data and fills in ResourceTable, through
  // which fillAllResources writes.
  void SetUp() override {
    FxTest::SetUp();
    fillAllResources();
  }
  // Needs at least one presented frame. The reference points into the host's vector and may dangle
  // once another frame is presented, so fetch it again after each routine.
  const testing::PresentedFrame& lastFrame() { return host_.frames.back(); }
};

// ---- Panorama ----

TEST_F(SceneTest, PanoramaTickMovesOneColumnUpTo960) {
  struct Case {
    std::uint32_t before, after;
  };
  // The step is one column, and 960 is where it stops: 959 still moves, 960 stays.
  for (const Case& c : {Case{0, 1}, Case{893, 894}, Case{958, 959}, Case{959, 960}, Case{960, 960}}) {
    // Cleared so that the check below proves that this call installed the routine, not an earlier
    // pass.
    timeline::frameRoutine = nullptr;
    panoramaOffset = c.before;
    tickPanorama();
    EXPECT_EQ(panoramaOffset, c.after) << "from " << c.before;
    EXPECT_EQ(timeline::frameRoutine, &framePanorama);
  }
}

TEST_F(SceneTest, PanoramaFrameShowsTheWindowAtTheOffset) {
  const auto panorama = wholeResource(resources::Panorama);
  for (std::uint32_t offset : {0u, 1u, 517u, kLastPanoramaOffset}) {
    // Any pixel that the routine failed to write would keep this value and differ from the
    // panorama.
    FrameBuffer.fill(0xEE);
    panoramaOffset = offset;
    framePanorama();
    const testing::PresentedFrame& f = lastFrame();
    EXPECT_EQ(f.routine, "framePanorama");
    EXPECT_EQ(f.values.at("panoramaOffset"), offset);
    for (std::uint32_t y = 0; y < 200; ++y) {
      for (std::uint32_t x = 0; x < 320; ++x) {
        // The image follows 768 palette bytes and has rows of 1280 pixels. At offset 960 the right
        // edge of the window reads column 960 + 319 = 1279, the last of its row, so a larger
        // offset would run into the next row.
        ASSERT_EQ(f.pixels[y * 320 + x], panorama[768 + 1280 * y + offset + x])
            << "offset " << offset << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(SceneTest, PanoramaPaletteGoesOutOnTheFirstFrameOnly) {
  framePanorama();
  EXPECT_TRUE(panoramaPaletteSet);
  EXPECT_EQ(dac(), asDac(resourceSpan(resources::Panorama, 0, kPaletteBytes)));
  // Another palette is loaded on purpose: if one of the three later frames uploaded again, it
  // would replace this one.
  setPalette(picturePalette(resources::PictureA));
  for (int frame = 0; frame < 3; ++frame) framePanorama();
  EXPECT_EQ(dac(), asDac(palette(resources::PictureA)));
}

// ---- Tunnel scenes: per-tick steps ----

struct TickCase {
  // Used only in failure messages, since a function pointer does not print as a name.
  const char* name;
  TickHandler handler;
  Parameters before, after;
  FrameRoutine routine;
};

// Each row gives the parameters before and after one call. The scroll bytes wrap at 256, the two
// phases wrap at 8192, and pictureOffset stops at 0 and 78400 instead of wrapping. In the first
// row zoomPhase steps by 17, so 8180 becomes 8197 - 8192 = 5. For tickTunnelScrollForward, 78000 +
// 640 passes the end and gives 78400, while 77760 + 640 lands on it exactly. For
// tickDimScrollBack, scrollV steps by -5, so 3 becomes 254.
TEST_F(SceneTest, TunnelTickHandlersStepWrapAndLimitTheParameters) {
  const TickCase cases[] = {
      {"tickSwirlOverlay", tickSwirlOverlay, {0, 0, 640, 8180, 100}, {1, 1, 640, 5, 114}, frameSwirlOverlay},
      {"tickSwirlOverlay", tickSwirlOverlay, {255, 255, 0, 0, 8190}, {0, 0, 0, 17, 12}, frameSwirlOverlay},
      {"tickTunnelScrollForward", tickTunnelScrollForward, {0, 0, 78000, 5, 6}, {1, 2, 78400, 5, 6}, frameTunnelScroll},
      {"tickTunnelScrollForward", tickTunnelScrollForward, {255, 254, 0, 0, 0}, {0, 0, 640, 0, 0}, frameTunnelScroll},
      {"tickTunnelScrollForward", tickTunnelScrollForward, {0, 0, 77760, 0, 0}, {1, 2, 78400, 0, 0}, frameTunnelScroll},
      {"tickTunnelScrollBack", tickTunnelScrollBack, {0, 1, 100, 7, 8}, {1, 255, 0, 7, 8}, frameTunnelScroll},
      {"tickTunnelScrollBack", tickTunnelScrollBack, {5, 53, 36800, 0, 0}, {6, 51, 36480, 0, 0}, frameTunnelScroll},
      {"tickTunnelScrollBack", tickTunnelScrollBack, {5, 53, 320, 0, 0}, {6, 51, 0, 0, 0}, frameTunnelScroll},
      {"tickSwirlScrollForward",
       tickSwirlScrollForward,
       {255, 254, 78240, 8150, 8190},
       {0, 0, 78400, 5, 22},
       frameSwirlScroll},
      {"tickSwirlScrollForward", tickSwirlScrollForward, {0, 0, 0, 8145, 8167}, {1, 2, 320, 0, 8191}, frameSwirlScroll},
      {"tickDimScrollBack", tickDimScrollBack, {254, 3, 320, 1, 2}, {0, 254, 0, 1, 2}, frameDimTunnelScroll},
      {"tickDimScrollForward",
       tickDimScrollForward,
       {2, 1, 78080, 3, 4},
       {254, 254, 78400, 3, 4},
       frameDimTunnelScroll},
      {"tickDimScrollForward", tickDimScrollForward, {9, 9, 0, 0, 0}, {5, 6, 320, 0, 0}, frameDimTunnelScroll},
  };
  for (const TickCase& c : cases) {
    setParameters(c.before);
    // Without this, a handler that set no routine could pass on the value left by the row before,
    // as several rows share a routine.
    timeline::frameRoutine = nullptr;
    c.handler();
    EXPECT_EQ(current(), c.after) << c.name << " from " << c.before;
    EXPECT_EQ(timeline::frameRoutine, c.routine) << c.name;
  }
}

TEST_F(SceneTest, OnlyTheForwardTunnelTickUploadsThePalette) {
  struct Case {
    const char* name;
    TickHandler handler;
    bool uploads;
  };
  for (const Case& c :
       {Case{"tickSwirlOverlay", tickSwirlOverlay, false},
        Case{"tickTunnelScrollForward", tickTunnelScrollForward, true},
        Case{"tickTunnelScrollBack", tickTunnelScrollBack, false},
        Case{"tickSwirlScrollForward", tickSwirlScrollForward, false},
        Case{"tickDimScrollBack", tickDimScrollBack, false}, Case{"tickDimScrollForward", tickDimScrollForward, false},
        Case{"tickPictureA", tickPictureA, false}, Case{"tickPictureB", tickPictureB, false},
        Case{"tickPictureC", tickPictureC, false}, Case{"tickPanorama", tickPanorama, false}}) {
    // Loaded afresh for each handler, so that an upload by the previous one cannot be mistaken for
    // this one's.
    setPalette(picturePalette(resources::PictureA));
    c.handler();
    EXPECT_EQ(dac(), asDac(palette(c.uploads ? resources::ScrollPicture : resources::PictureA))) << c.name;
  }
}

// The main loop's one call of tickPanorama, then every tick handler of the
// timeline in order, as the timer would run them.
TEST_F(SceneTest, ParametersAtTheEndOfEachSegment) {
  struct SegmentEnd {
    std::uint32_t lastTick;
    FrameRoutine routine;
    Parameters parameters;
  };
  // Each row follows from the one before it and the number of ticks between. From 893 to 1194
  // there are 301 ticks of tickSwirlOverlay: scrollU is 301 - 256 = 45, zoomPhase 301 * 17 = 5117
  // and rotationAngle 301 * 14 = 4214. The next 110 ticks add 640 each to pictureOffset, giving
  // 70400. Picture segments repeat the row before, because their handlers move no parameter. A
  // changed step or segment length therefore alters every later row that depends on it.
  const SegmentEnd ends[] = {
      {893, framePanorama, {0, 0, 0, 0, 0}},
      {1194, frameSwirlOverlay, {45, 45, 0, 5117, 4214}},
      {1304, frameTunnelScroll, {155, 9, 70400, 5117, 4214}},
      {1410, frameTunnelScroll, {5, 53, 36480, 5117, 4214}},
      {1517, frameSwirlScroll, {112, 11, 70720, 1954, 6782}},
      {1623, framePictureA, {112, 11, 70720, 1954, 6782}},
      {1730, frameDimTunnelScroll, {70, 244, 36480, 1954, 6782}},
      {1837, frameDimTunnelScroll, {154, 179, 70720, 1954, 6782}},
      {1943, framePictureB, {154, 179, 70720, 1954, 6782}},
      {2050, frameTunnelScroll, {5, 137, 78400, 1954, 6782}},
      {2156, framePictureC, {5, 137, 78400, 1954, 6782}},
  };
  // After the reset, frameRoutine still holds tickPanorama, so this call makes the first step and
  // installs framePanorama.
  timeline::frameRoutine();  // tickPanorama, from the main loop
  EXPECT_EQ(panoramaOffset, 1u);
  std::uint32_t tick = 1;
  std::uint32_t firstOfSegment = 1;
  for (const SegmentEnd& end : ends) {
    // The tick counter is not reset between segments, so every table entry from 1 to 2156 runs
    // once and in order, with the parameters carried over.
    for (; tick <= end.lastTick; ++tick) {
      timeline::TimelineTable[tick]();
      ASSERT_EQ(timeline::frameRoutine, end.routine) << "tick " << tick;
      // Segment 9 reaches the last window on its twelfth tick and stays.
      if (end.lastTick == 2050 && tick == firstOfSegment + 10) {
        EXPECT_EQ(pictureOffset, 77760u);
      }
      // The segment starts at 70720, and twelve steps of 640 make exactly 78400. The remaining
      // ticks are held there by the limit.
      if (end.lastTick == 2050 && tick == firstOfSegment + 11) {
        EXPECT_EQ(pictureOffset, 78400u);
      }
    }
    EXPECT_EQ(current(), end.parameters) << "end of the segment ending at tick " << end.lastTick;
    // The inner loop leaves tick one past the segment's last, which is the first tick of the next.
    firstOfSegment = tick;
  }
  // One call from the main loop and 893 ticks make 894 steps.
  EXPECT_EQ(panoramaOffset, 894u) << "the panorama stops short of its limit";
}

// ---- Tunnel scenes: frames ----

// One tunnel frame as it must come out: the previous frame faded, the
// tunnel's texel added, the second layer added, all with saturation.
std::vector<std::uint8_t> expectedTunnelFrame(const std::vector<std::uint8_t>& previous,
                                              std::span<const std::uint8_t> map, std::span<const std::uint8_t> texture,
                                              int texelShift, bool swirl, std::span<const std::uint8_t> layer,
                                              bool halfLayer) {
  std::vector<std::uint8_t> frame(kScreenPixels);
  // Read as the routine under test left it, so the caller must run the routine before asking for
  // the expected frame.
  const SwirlField f = swirlField;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int i = y * 320 + x;
      int du = scrollU, dv = scrollV;
      if (swirl) {
        // The field is 16.16 fixed point: whole starts are scaled by 65536 and the steps are
        // fractions of a texel. With startU 0, stepUx 32768 and y 0, x = 3 gives 98304 >> 16 = 1.
        // Each pixel is computed directly from x and y, in 64 bits so that the products cannot
        // overflow, and the shift rounds negative values down.
        du += static_cast<int>(
            (std::int64_t{65536} * f.startU + std::int64_t{x} * f.stepUx + std::int64_t{y} * f.stepUy) >> 16);
        dv += static_cast<int>(
            (std::int64_t{65536} * f.startV + std::int64_t{x} * f.stepVx + std::int64_t{y} * f.stepVy) >> 16);
      }
      // The map holds a u and v byte pair for each pixel. The mask wraps the sum within the 256 by
      // 256 texture, for negative shifts as well: 1 - 3 = -2 becomes 254.
      const int u = (map[2 * i] + du) & 0xFF;
      const int v = (map[2 * i + 1] + dv) & 0xFF;
      // For example, a previous pixel of 200 fades to 25; a texel of 100 makes it 125, or 50 with
      // a texelShift of 2; a halved layer byte of 255 then adds 127.
      int p = previous[i] >> 3;
      p = std::min(255, p + (texture[v * 256 + u] >> texelShift));
      p = std::min(255, p + (halfLayer ? layer[i] >> 1 : layer[i]));
      frame[i] = static_cast<std::uint8_t>(p);
    }
  }
  return frame;
}

TEST_F(SceneTest, EachTunnelFrameIsTheFadedPreviousFramePlusTunnelPlusLayer) {
  struct Routine {
    const char* name;
    FrameRoutine routine;
    resources::ResourceId map, texture;
    int texelShift;
    bool swirl, overlay;
  };
  // The table states what sets the four routines apart: the map and texture they read, how far
  // texels are dimmed, whether the swirl field shifts the coordinates, and whether the second
  // layer is the halved overlay or the scrolling picture.
  const Routine routines[] = {
      {"frameSwirlOverlay", frameSwirlOverlay, resources::MapA, resources::SwirlTexture, 0, true, true},
      {"frameTunnelScroll", frameTunnelScroll, resources::MapB, resources::TunnelTexture, 0, false, false},
      {"frameSwirlScroll", frameSwirlScroll, resources::MapA, resources::SwirlTexture, 0, true, false},
      {"frameDimTunnelScroll", frameDimTunnelScroll, resources::MapA, resources::TunnelTexture, 2, false, false},
  };
  // The pictures are dark enough that not every pixel saturates.
  for (auto id : {resources::ScrollPicture, resources::Overlay}) {
    auto bytes = wholeResource(id);
    // With bytes up to 127, the halved overlay scene reaches at most 31 + 127 + 63 = 221 and the
    // dim one 31 + 31 + 127 = 189. The other two can still reach 285, so the limit stays in play
    // there. ScrollPicture's palette is unchanged by the mask, as its components are below 64.
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), [](std::uint8_t b) { return b & 0x7F; });
  }
  for (auto id : {resources::SwirlTexture, resources::TunnelTexture}) {
    auto texels = pixels(id, 65536);
    std::transform(texels.begin(), texels.end(), texels.begin(), [](std::uint8_t b) { return b & 0x7F; });
  }
  for (const Routine& r : routines) {
    setParameters({37, 200, 3 * 640, 1234, 4321});
    // A fresh pattern for each routine gives the first fade something to work on and keeps the
    // cases independent of each other.
    for (std::uint32_t i = 0; i < kScreenPixels; ++i) FrameBuffer[i] = patternByte(i, 9);
    // Two frames within one tick: the same parameters, the trail fades further.
    for (int frame = 0; frame < 2; ++frame) {
      // Must be a copy taken before the call, because the routine draws over FrameBuffer.
      const std::vector<std::uint8_t> previous(FrameBuffer.begin(), FrameBuffer.end());
      r.routine();
      // The scrolling picture is read from pictureOffset on, while the overlay always lies pixel
      // for pixel over the screen.
      const auto layer = r.overlay ? wholeResource(resources::Overlay)
                                   : pixels(resources::ScrollPicture, kScrollPicturePixels).subspan(pictureOffset);
      const auto expected = expectedTunnelFrame(previous, wholeResource(r.map), pixels(r.texture, 65536), r.texelShift,
                                                r.swirl, layer, r.overlay);
      const testing::PresentedFrame& f = lastFrame();
      EXPECT_EQ(f.routine, r.name);
      ASSERT_EQ(f.pixels, expected) << r.name << " frame " << frame;
    }
  }
}

TEST_F(SceneTest, TunnelFramesUploadThePaletteAsTheirSceneSays) {
  struct Case {
    const char* name;
    FrameRoutine routine;
    bool firstFrame, laterFrames;
  };
  for (const Case& c : {Case{"frameSwirlOverlay", frameSwirlOverlay, true, true},
                        Case{"frameTunnelScroll", frameTunnelScroll, false, false},
                        Case{"frameSwirlScroll", frameSwirlScroll, false, false},
                        Case{"frameDimTunnelScroll", frameDimTunnelScroll, true, false}}) {
    // Clears the record that a palette has gone out, so that the first frame of each case really
    // counts as the first.
    resetFxState();
    // One first frame and two later ones. The PictureA palette is put back before each, so an
    // upload shows only if that very frame made it.
    for (bool uploads : {c.firstFrame, c.laterFrames, c.laterFrames}) {
      setPalette(picturePalette(resources::PictureA));
      c.routine();
      EXPECT_EQ(dac(), asDac(palette(uploads ? resources::ScrollPicture : resources::PictureA))) << c.name;
    }
  }
  // Still set because frameDimTunnelScroll is the last case and no reset follows it.
  EXPECT_TRUE(dimPaletteSet);
}

// ---- Picture scenes ----

TEST_F(SceneTest, PictureFramesShowThePictureWithTheOverlayStampedOver) {
  struct Case {
    const char* name;
    TickHandler tick;
    FrameRoutine routine;
    resources::ResourceId picture;
  };
  auto overlay = wholeResource(resources::Overlay);
  // Two of every five overlay bytes are cleared so that the picture shows through there; the
  // others keep their pattern.
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) overlay[i] = (i % 5 < 2) ? 0 : overlay[i];
  overlay[0] = 0;
  overlay.back() = 1;
  for (const Case& c : {Case{"framePictureA", tickPictureA, framePictureA, resources::PictureA},
                        Case{"framePictureB", tickPictureB, framePictureB, resources::PictureB},
                        Case{"framePictureC", tickPictureC, framePictureC, resources::PictureC}}) {
    // Non-zero values, so that a handler that cleared or stepped one of them would be noticed.
    const Parameters before{12, 34, 960, 56, 78};
    setParameters(before);
    timeline::frameRoutine = nullptr;
    c.tick();
    EXPECT_EQ(timeline::frameRoutine, c.routine);
    EXPECT_EQ(current(), before) << "picture scenes move no tunnel parameter";
    // At 255, any routine that added to the old frame or faded it instead of replacing it would
    // give wrong pixels.
    FrameBuffer.fill(255);  // the tunnel's last frame, which must leave no trace
    c.routine();
    const testing::PresentedFrame& f = lastFrame();
    EXPECT_EQ(f.routine, c.name);
    // Compares the palette captured at presentation, not the DAC afterwards, so the upload must
    // come before the frame is shown.
    EXPECT_EQ(f.palette, asDac(palette(c.picture))) << c.name;
    const auto picture = pixels(c.picture, kScreenPixels);
    for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
      ASSERT_EQ(f.pixels[i], overlay[i] != 0 ? overlay[i] : picture[i]) << c.name << " pixel " << i;
    }
    // The last overlay byte was set to 1, so even the smallest set value must cover the picture in
    // the final pixel.
    EXPECT_EQ(f.pixels.back(), 1);
  }
}

}  // namespace
}  // namespace vorkel::fx
