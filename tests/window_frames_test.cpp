// Frames on their way to the window: the three-slot exchange between the
// program's thread and the display's, and the window host's real-time
// pacing, in which a frame waits for its slot while interrupts go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "host/window/frame_exchange.h"
#include "host/window/window_host.h"
#include "machine/machine.h"

namespace vorkel::host {
namespace {

void fill(ShownFrame& f, std::uint8_t value, std::uint64_t index) {
  f.pixels.fill(value);
  f.palette.fill(value);
  f.index = index;
}

TEST(FrameExchange, DisplayGetsTheNewestFrameOnce) {
  FrameExchange x;
  EXPECT_EQ(x.takeNewest(), nullptr);  // nothing presented yet
  fill(x.back(), 1, 1);
  x.publish();
  fill(x.back(), 2, 2);
  x.publish();  // the display has not looked: frame 1 is dropped
  const ShownFrame* f = x.takeNewest();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->index, 2u);
  EXPECT_EQ(f->pixels[12345], 2);
  EXPECT_EQ(x.takeNewest(), nullptr);  // no new frame since
  EXPECT_EQ(&x.current(), f);
  // The producer never writes into the slot the display holds.
  EXPECT_NE(&x.back(), f);
  fill(x.back(), 3, 3);
  EXPECT_EQ(x.current().pixels[0], 2);
  x.publish();
  EXPECT_EQ(x.takeNewest()->index, 3u);
}

// Both sides at full speed: every frame the display takes is whole (one
// value throughout) and newer than the one before.
TEST(FrameExchange, FramesNeverTearAcrossThreads) {
  FrameExchange x;
  constexpr std::uint64_t kFrames = 3000;
  std::atomic<bool> finished{false};
  std::thread producer([&] {
    for (std::uint64_t i = 1; i <= kFrames; ++i) {
      fill(x.back(), static_cast<std::uint8_t>(i), i);
      x.publish();
    }
    finished = true;
  });
  std::uint64_t last = 0, taken = 0;
  bool whole = true, ordered = true;
  while (!finished || last < kFrames) {
    const ShownFrame* f = x.takeNewest();
    if (!f) continue;
    ++taken;
    const std::uint8_t v = f->pixels[0];
    whole = whole && std::all_of(f->pixels.begin(), f->pixels.end(), [v](std::uint8_t p) { return p == v; }) &&
            f->palette[767] == v && v == static_cast<std::uint8_t>(f->index);
    ordered = ordered && f->index > last;
    last = f->index;
  }
  producer.join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, kFrames);
  EXPECT_GT(taken, 0u);
}

// A virtual PC on the host's clock with a fast timer whose handler counts.
class RealTimePc : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kDivisor = 5966;  // about 200 Hz
  static constexpr machine::Rate kFrameRate{50, 1};

  void start(WindowRunOptions options) {
    options.terminalKeys = false;
    host_ = std::make_unique<WindowHost>(options, exchange_);
    machine::MachineConfig config;
    config.memoryBytes = 2u << 20;
    config.clock = machine::ClockMode::kRealTime;
    config.frameRate = kFrameRate;
    pc_ = std::make_unique<machine::Machine>(config, *host_);
    pc_->setIrqHandler(0, [this] {
      ++ticks_;
      pc_->out8(0x20, 0x20);
    });
    pc_->out8(0x43, 0x34);  // channel 0, low then high byte, rate generator
    pc_->out8(0x40, kDivisor & 0xFF);
    pc_->out8(0x40, kDivisor >> 8);
    pc_->sti();
  }

  void present(std::uint8_t firstPixel) {
    pc_->memory().write8(0xA0000, firstPixel);
    pc_->presentFrame();
  }

  FrameExchange exchange_;
  std::unique_ptr<WindowHost> host_;
  std::unique_ptr<machine::Machine> pc_;
  std::uint64_t ticks_ = 0;
};

TEST_F(RealTimePc, AFrameWaitsForItsSlotWhileTheTimerGoesOn) {
  start({.frameRate = kFrameRate});
  constexpr int kFrames = 6;
  for (int i = 0; i < kFrames; ++i) {
    present(static_cast<std::uint8_t>(10 + i));
    // The machine stands in the next frame slot after the one presented in.
    EXPECT_GE(machine::countAt(pc_->now(), kFrameRate), static_cast<std::uint64_t>(i + 1));
    const ShownFrame* f = exchange_.takeNewest();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixels[0], 10 + i);
    EXPECT_EQ(f->index, static_cast<std::uint64_t>(i));
  }
  EXPECT_EQ(host_->framesPresented(), static_cast<std::uint64_t>(kFrames));
  // A slot lasts four timer periods. Interrupts taken only once a wait had
  // ended would lose all but one of them per frame.
  EXPECT_GT(ticks_, 2u * kFrames);
  EXPECT_LE(ticks_, pc_->pit().interruptsRaised());
}

TEST_F(RealTimePc, QuitAfterPressesEscAndTicksAreTimed) {
  start({.quitAfterSeconds = 0.05, .frameRate = kFrameRate});
  pc_->out8(0x21, pc_->in8(0x21) | 0x02);  // the show reads port 60h itself, as the program does
  host_->showStarted(*pc_, pc_->now());
  // Ticks taken before the show started (the port access above is an
  // interrupt point, and a loaded host may reach it late) are not the show's.
  const std::uint64_t ticksBefore = ticks_;
  int frames = 0;
  bool escape = false;
  while (!escape && frames < 200) {
    present(0);
    ++frames;
    escape = pc_->in8(0x60) == machine::scancode::kEscape;
  }
  EXPECT_TRUE(escape);
  const TickTiming timing = host_->tickTiming();
  EXPECT_GT(timing.ticksTaken, 0u);
  EXPECT_EQ(timing.ticksTaken, ticks_ - ticksBefore);
  EXPECT_LE(timing.ticksTaken, timing.ticksRaised);
}

TEST_F(RealTimePc, PictureIsWantedInMode13hOnly) {
  start({});
  EXPECT_FALSE(host_->pictureWanted());
  host_->videoModeSet(machine::video_mode::kGraphics320x200);
  EXPECT_TRUE(host_->pictureWanted());
  host_->videoModeSet(machine::video_mode::kText80x25);
  EXPECT_FALSE(host_->pictureWanted());
}

TEST(RealTimeClock, NeverGoesBack) {
  RealTimeClock clock;
  machine::VirtualTime last = 0;
  for (int i = 0; i < 100000; ++i) {
    const machine::VirtualTime t = clock.now();
    ASSERT_GE(t, last);
    last = t;
  }
  EXPECT_LE(clock.hostTimeOf(last), RealTimeClock::Host::now());
}

// Paused, the clock stands; a frame step moves it to the time given; at
// speed 4 it runs at least four times the host's time (never less: the
// show may not slow down); resumed, it goes on from where it stood.
TEST(RealTimeClock, PausesStepsAndRunsAtItsSpeed) {
  using namespace std::chrono_literals;
  RealTimeClock clock;
  clock.restartAt(5'000'000'000);
  clock.pause();
  const machine::VirtualTime stood = clock.now();
  EXPECT_GE(stood, 5'000'000'000u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock.now(), stood);
  clock.holdAt(stood + 14'000'000);
  EXPECT_EQ(clock.now(), stood + 14'000'000);
  clock.resume();
  clock.setSpeed(4);
  const machine::VirtualTime from = clock.now();
  const auto hostFrom = RealTimeClock::Host::now();
  std::this_thread::sleep_for(50ms);
  const auto hostTook = std::chrono::duration_cast<std::chrono::nanoseconds>(RealTimeClock::Host::now() - hostFrom);
  const machine::VirtualTime ran = clock.now() - from;
  EXPECT_GE(ran, 4 * 50'000'000u);
  EXPECT_LE(ran, static_cast<machine::VirtualTime>(4 * hostTook.count()) + 1'000'000);
  EXPECT_GE(from, stood + 14'000'000);
  // hostTimeOf inverts the speed: 40 ms of show are 10 ms of the host.
  const machine::VirtualTime now = clock.now();
  const auto at = clock.hostTimeOf(now + 40'000'000) - clock.hostTimeOf(now);
  EXPECT_NEAR(std::chrono::duration<double>(at).count(), 0.010, 1e-6);
}

}  // namespace
}  // namespace vorkel::host
