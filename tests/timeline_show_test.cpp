// The whole show on the virtual PC, driven as the main loop drives it: which
// frame routine draws each frame, the parameters each segment ends with, and
// the last picture that stays.
#include <gtest/gtest.h>

#include <set>

#include "fx/frame_buffer.h"
#include "fx/panorama.h"
#include "fx/tunnel_scenes.h"
#include "tests/fx_fixture.h"
#include "timeline/timeline.h"

namespace vorkel::timeline {
namespace {

struct SegmentEnd {
  std::uint32_t firstTick, lastTick;
  const char* routine;
  bool checkParameters;
  std::int64_t scrollU, scrollV, pictureOffset, zoomPhase, rotationAngle;
};

// An emulated PC that draws 35 frames a second, a little faster than the
// ticks come, so that every tick is seen by at least one frame.
class ShowTest : public testing::FxTest {
 protected:
  void SetUp() override {
    config_.machine.frameRate = {35, 1};
    FxTest::SetUp();
    fillAllResources();
    host_.keepPixels = false;
  }
};

TEST_F(ShowTest, EveryFrameIsDrawnByItsSegmentsRoutineAndSegmentsEndAsPlanned) {
  const SegmentEnd segments[] = {
      {0, 893, "framePanorama", false, 0, 0, 0, 0, 0},
      {894, 1194, "frameSwirlOverlay", true, 45, 45, 0, 5117, 4214},
      {1195, 1304, "frameTunnelScroll", true, 155, 9, 70400, 5117, 4214},
      {1305, 1410, "frameTunnelScroll", true, 5, 53, 36480, 5117, 4214},
      {1411, 1517, "frameSwirlScroll", true, 112, 11, 70720, 1954, 6782},
      {1518, 1623, "framePictureA", false, 0, 0, 0, 0, 0},
      {1624, 1730, "frameDimTunnelScroll", true, 70, 244, 36480, 1954, 6782},
      {1731, 1837, "frameDimTunnelScroll", true, 154, 179, 70720, 1954, 6782},
      {1838, 1943, "framePictureB", false, 0, 0, 0, 0, 0},
      {1944, 2050, "frameTunnelScroll", true, 5, 137, 78400, 1954, 6782},
      {2051, 2156, "framePictureC", false, 0, 0, 0, 0, 0},
  };
  auto segmentOf = [&](std::int64_t tick) {
    int s = 0;
    while (tick > segments[s].lastTick) ++s;
    return s;
  };

  fx::setPalette(fx::picturePalette(resources::ScrollPicture));
  hookTimer();
  frameRoutine();  // the main loop's first pass: tick 0's handler, no frame
  EXPECT_TRUE(host_.frames.empty());
  EXPECT_EQ(fx::panoramaOffset, 1u);
  while (tickCount < LAST_TICK) frameRoutine();
  const std::size_t showFrames = host_.frames.size();
  for (int i = 0; i < 70; ++i) frameRoutine();  // two more seconds on the last picture

  const auto& frames = host_.frames;
  EXPECT_EQ(frames.front().routine, "framePanorama");
  EXPECT_EQ(frames.front().values.at("tick"), 0);
  std::set<std::int64_t> ticksSeen;
  std::int64_t previousTick = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::int64_t tick = frames[i].values.at("tick");
    ticksSeen.insert(tick);
    ASSERT_GE(tick, previousTick) << "frame " << i;
    const int s = segmentOf(tick);
    // A frame under way when its segment's first tick came finishes with the
    // routine it started with: only a frame that uploads a palette before
    // drawing can take a tick mid-frame.
    const std::set<std::string> uploadFirst = {"framePanorama", "frameSwirlOverlay", "frameDimTunnelScroll",
                                               "framePictureA", "framePictureB",     "framePictureC"};
    const bool startedEarlier = tick == segments[s].firstTick && s > 0 && tick != previousTick &&
                                frames[i].routine == segments[s - 1].routine &&
                                uploadFirst.count(frames[i].routine) == 1;
    if (!startedEarlier) {
      EXPECT_EQ(frames[i].routine, segments[s].routine) << "frame " << i << " tick " << tick;
    }
    previousTick = tick;
  }
  EXPECT_EQ(ticksSeen.size(), TIMELINE_LENGTH) << "every tick from 0 to 2156 shows in some frame";

  for (const SegmentEnd& s : segments) {
    if (!s.checkParameters) continue;
    const testing::PresentedFrame* last = nullptr;
    for (const auto& f : frames) {
      if (f.values.at("tick") == s.lastTick) last = &f;
    }
    ASSERT_NE(last, nullptr);
    SCOPED_TRACE(::testing::Message() << "last frame of the segment ending at tick " << s.lastTick);
    EXPECT_EQ(last->routine, s.routine);
    EXPECT_EQ(last->values.at("scrollU"), s.scrollU);
    EXPECT_EQ(last->values.at("scrollV"), s.scrollV);
    EXPECT_EQ(last->values.at("pictureOffset"), s.pictureOffset);
    EXPECT_EQ(last->values.at("zoomPhase"), s.zoomPhase);
    EXPECT_EQ(last->values.at("rotationAngle"), s.rotationAngle);
  }

  // The last picture stays, the same image frame after frame.
  for (std::size_t i = showFrames; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].routine, "framePictureC");
    EXPECT_EQ(frames[i].values.at("tick"), LAST_TICK);
    EXPECT_EQ(frames[i].pixelHash, frames[showFrames].pixelHash);
  }
  EXPECT_EQ(timelineState.droppedTicks, 0u);
  unhookTimer();
}

}  // namespace
}  // namespace vorkel::timeline
