// The show's timer on the virtual interval timer and interrupt controllers:
// hooking and unhooking, the dispatch of each tick through TimelineTable,
// the last tick, and ticks that come while one is still running.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fx/panorama.h"
#include "fx/picture_scenes.h"
#include "fx/tunnel_scenes.h"
#include "player/player.h"
#include "player/player_run.h"
#include "player/player_state.h"
#include "sound/sb_driver.h"
#include "tests/fx_fixture.h"
#include "timeline/timeline.h"
#include "tools/s3m/s3m_writer.h"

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
  EXPECT_EQ(pc().pit().divisor(), player::TIMER_DIVISOR);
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

TEST_F(TimerTest, InterruptsAtSegmentBoundariesSelectTheNextSegmentsRoutine) {
  struct Case {
    std::uint32_t tick;
    FrameRoutine routine;
  };
  const Case cases[] = {
      {893, fx::framePanorama},         {894, fx::frameSwirlOverlay},  {1194, fx::frameSwirlOverlay},
      {1195, fx::frameTunnelScroll},    {1305, fx::frameTunnelScroll}, {1411, fx::frameSwirlScroll},
      {1517, fx::frameSwirlScroll},     {1518, fx::framePictureA},     {1624, fx::frameDimTunnelScroll},
      {1731, fx::frameDimTunnelScroll}, {1838, fx::framePictureB},     {1943, fx::framePictureB},
      {1944, fx::frameTunnelScroll},    {2050, fx::frameTunnelScroll}, {2051, fx::framePictureC},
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

// On the Sound Blaster the player mixes only when polled: the position up to
// which it has filled the DMA ring moves at each tick and stands still
// between ticks.
TEST_F(TimerTest, EveryTickPollsThePlayer) {
  player::resetPlayerState();
  sound::resetSbState();
  s3m::Module m;
  m.channelSettings[0] = s3m::leftChannel(0);
  m.orders = {0, s3m::ORDER_END};
  m.samples.push_back({"tone", std::vector<std::uint8_t>(4000, 200), true, 0, 4000});
  m.patterns.resize(1);
  m.patterns[0].rows[0] = {s3m::note(0, s3m::noteByte(4, 0), 1)};
  const std::vector<std::uint8_t> image = s3m::writeS3m(m);
  const platform::ProgramAddress module = *platform::allocHigh(static_cast<std::uint32_t>(image.size()));
  std::memcpy(platform::bytes(module, static_cast<std::uint32_t>(image.size())).data(), image.data(), image.size());
  platform::sti();
  player::PlayerArgs init;
  init.deviceKindByte = player::DEVICE_SOUND_BLASTER;
  ASSERT_FALSE(player::PlayerCall(player::PLAYER_INIT_DEVICE, init).failed);
  player::PlayerArgs load;
  load.moduleAddress = module;
  load.moduleLength = static_cast<std::uint32_t>(image.size());
  ASSERT_FALSE(player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed);
  player::PlayerCall(player::PLAYER_START);
  hookTimer();
  for (int tick = 1; tick <= 5; ++tick) {
    const machine::VirtualTime next = pc().pit().nextEventTime();
    pc().advanceTo(next - 1);
    const std::uint32_t before = sound::sbDriver.lastDmaPosition;
    pc().advanceTo(next - 1 + 10 * kMillisecond);  // just short of the tick after
    EXPECT_EQ(tickCount, static_cast<std::uint32_t>(tick));
    EXPECT_NE(sound::sbDriver.lastDmaPosition, before) << "tick " << tick;
  }
  const std::uint32_t settled = sound::sbDriver.lastDmaPosition;
  pc().advanceTo(pc().pit().nextEventTime() - 1);
  EXPECT_EQ(sound::sbDriver.lastDmaPosition, settled) << "nothing mixes between ticks";
  unhookTimer();
  player::PlayerCall(player::PLAYER_STOP);
  player::resetPlayerState();
  sound::resetSbState();
}

}  // namespace
}  // namespace vorkel::timeline
