// The show's timer on the virtual interval timer and interrupt controllers:
// hooking and unhooking, the dispatch of each tick through TimelineTable,
// the last tick, and ticks that come while one is still running.
#include <gtest/gtest.h>

#include "fx/panorama.h"
#include "fx/picture_scenes.h"
#include "fx/tunnel_scenes.h"
#include "tests/fx_fixture.h"
#include "timeline/timeline.h"

namespace vorkel::timeline {
namespace {

using testing::FxTest;

class TimerTest : public FxTest {
 protected:
  void SetUp() override {
    FxTest::SetUp();
    fillAllResources();
  }
  // Runs the machine to the timer's next interrupt, and takes it.
  void nextTick() { pc().advanceTo(pc().pit().nextEventTime()); }
  static constexpr machine::VirtualTime kMillisecond = 1'000'000;
};

TEST_F(TimerTest, HookTakesIrq0AndSetsThirtyTicksASecond) {
  const std::uint32_t biosVector = platform::realModeVector(0);
  hookTimer();
  EXPECT_EQ(pc().pit().divisor(), TIMER_DIVISOR);
  EXPECT_EQ(pc().pit().mode(), 3);
  const auto handler = platform::getIrqHandler(0);
  ASSERT_NE(handler.target<void (*)()>(), nullptr);
  EXPECT_EQ(*handler.target<void (*)()>(), &timerInterrupt);
  // The real-mode vector now leads to the pass-up stub below 1 MB.
  const std::uint32_t vector = platform::realModeVector(0);
  EXPECT_NE(vector, biosVector);
  EXPECT_LT((vector >> 16) * 16 + (vector & 0xFFFF), machine::kLowMemoryEnd);
  EXPECT_TRUE(platform::interruptsEnabled());
  EXPECT_EQ(tickCount, 0u);
  EXPECT_EQ(frameRoutine, &fx::tickPanorama) << "the main loop's first pass runs tick 0";
  EXPECT_TRUE(host_.showStart.has_value());
  // 30.0005 ticks a second: one second after the first tick holds 30 more.
  const machine::VirtualTime first = pc().pit().nextEventTime();
  pc().advanceTo(first + 1000 * kMillisecond);
  EXPECT_EQ(tickCount, 31u);
}

TEST_F(TimerTest, FirstInterruptDispatchesTickOne) {
  hookTimer();
  const machine::VirtualTime first = pc().pit().nextEventTime();
  pc().advanceTo(first - 1);
  EXPECT_EQ(tickCount, 0u);
  EXPECT_EQ(fx::panoramaOffset, 0u);
  pc().advanceTo(first);
  EXPECT_EQ(tickCount, 1u);
  EXPECT_EQ(frameRoutine, &fx::framePanorama);
  EXPECT_EQ(fx::panoramaOffset, 1u) << "tick 1 ran tickPanorama once";
}

TEST_F(TimerTest, TableHoldsEachSegmentsHandlerForEveryTick) {
  struct Segment {
    std::uint32_t first, last;
    TickHandler handler;
  };
  const Segment segments[] = {
      {0, 893, fx::tickPanorama},
      {894, 1194, fx::tickSwirlOverlay},
      {1195, 1304, fx::tickTunnelScrollForward},
      {1305, 1410, fx::tickTunnelScrollBack},
      {1411, 1517, fx::tickSwirlScrollForward},
      {1518, 1623, fx::tickPictureA},
      {1624, 1730, fx::tickDimScrollBack},
      {1731, 1837, fx::tickDimScrollForward},
      {1838, 1943, fx::tickPictureB},
      {1944, 2050, fx::tickTunnelScrollForward},
      {2051, 2156, fx::tickPictureC},
  };
  std::uint32_t covered = 0;
  for (const Segment& s : segments) {
    for (std::uint32_t t = s.first; t <= s.last; ++t, ++covered) ASSERT_EQ(TimelineTable[t], s.handler) << "tick " << t;
  }
  EXPECT_EQ(covered, TIMELINE_LENGTH);
}

TEST_F(TimerTest, InterruptsAtSegmentBoundariesSelectTheNextSegmentsRoutine) {
  struct Case {
    std::uint32_t tick;
    FrameRoutine routine;
  };
  const Case cases[] = {
      {893, fx::framePanorama},         {894, fx::frameSwirlOverlay},    {1194, fx::frameSwirlOverlay},
      {1195, fx::frameTunnelScroll},    {1305, fx::frameTunnelScroll},   {1411, fx::frameSwirlScroll},
      {1517, fx::frameSwirlScroll},     {1518, fx::framePictureA},       {1624, fx::frameDimTunnelScroll},
      {1731, fx::frameDimTunnelScroll}, {1838, fx::framePictureB},       {1943, fx::framePictureB},
      {1944, fx::frameTunnelScroll},    {2050, fx::frameTunnelScroll},   {2051, fx::framePictureC},
  };
  hookTimer();
  for (const Case& c : cases) {
    tickCount = c.tick - 1;
    frameRoutine = nullptr;
    nextTick();
    EXPECT_EQ(tickCount, c.tick);
    EXPECT_EQ(frameRoutine, c.routine) << "tick " << c.tick;
  }
}

TEST_F(TimerTest, TickCountStopsAtTheLastTickAndThePictureStays) {
  hookTimer();
  tickCount = LAST_TICK - 1;
  for (int i = 0; i < 4; ++i) {
    frameRoutine = nullptr;
    nextTick();
    EXPECT_EQ(tickCount, LAST_TICK);
    EXPECT_EQ(frameRoutine, &fx::framePictureC);
  }
}

TEST_F(TimerTest, UnhookRestoresTheStandardRateAndOnlyAcknowledgesLaterInterrupts) {
  const std::uint32_t biosVector = platform::realModeVector(0);
  hookTimer();
  nextTick();
  nextTick();
  unhookTimer();
  EXPECT_EQ(pc().pit().divisor(), 65536u) << "a count of 0: 18.2 Hz";
  EXPECT_EQ(pc().pit().mode(), 3);
  EXPECT_EQ(platform::realModeVector(0), biosVector);
  EXPECT_TRUE(platform::interruptsEnabled());
  frameRoutine = nullptr;
  const std::uint64_t raisedBefore = pc().pit().interruptsRaised();
  pc().advanceTo(pc().now() + 1000 * kMillisecond);
  EXPECT_EQ(pc().pit().interruptsRaised() - raisedBefore, 18u);
  EXPECT_EQ(tickCount, 2u) << "no tick runs once unhooked";
  EXPECT_EQ(frameRoutine, nullptr);
  EXPECT_EQ(pc().pic().master.isr, 0) << "every interrupt was acknowledged";
  EXPECT_EQ(pc().pic().master.irr & 1, 0) << "and taken";
}

// A tick whose work outlasts the tick period: the next interrupt is
// acknowledged, counted and dropped, and the show goes on with the one after.
struct SlowTick {
  static inline int entered = 0;
  static inline int depth = 0;
  static inline int deepest = 0;
  static void run() {
    ++entered;
    deepest = std::max(deepest, ++depth);
    for (int i = 0; i < 40000; ++i) platform::inb(0x61);  // 40 ms of port accesses
    --depth;
  }
};

TEST_F(TimerTest, ATickArrivingDuringTheLastIsDroppedNotNested) {
  TimelineTable[1] = SlowTick::run;
  hookTimer();
  const machine::VirtualTime first = pc().pit().nextEventTime();
  pc().advanceTo(first + 50 * kMillisecond);
  EXPECT_EQ(SlowTick::entered, 1);
  EXPECT_EQ(SlowTick::deepest, 1);
  EXPECT_EQ(timelineState.droppedTicks, 1u);
  EXPECT_EQ(tickCount, 1u);
  EXPECT_EQ(pc().pic().master.isr, 0);
  pc().advanceTo(first + 70 * kMillisecond);
  EXPECT_EQ(tickCount, 2u);
  EXPECT_EQ(frameRoutine, &fx::framePanorama);
  EXPECT_EQ(timelineState.droppedTicks, 1u);
}

}  // namespace
}  // namespace vorkel::timeline
