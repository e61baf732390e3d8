// Volume ramps move the 12-bit volume by the rate register's increment on
// every 1st, 8th, 64th or 512th frame and stop at their end.
#include "tests/gf1_fixture.h"

namespace vorkel::testing {
namespace {

namespace ctl = machine::gf1_control;

class Gf1Ramp : public Gf1Fixture {
 protected:
  Gf1Ramp() { startChip(); }

  void prepareRamp(std::uint16_t volume, std::uint8_t rate, std::uint8_t low, std::uint8_t high) {
    prepareVoice(0, 100, 200, 0x0400, volume);
    writeByte(0x06, rate);
    writeByte(0x07, low);
    writeByte(0x08, high);
  }
  // Starts the ramp; returns the frame count that the ramp's frames follow.
  std::uint64_t startRamp(std::uint8_t control) {
    select(0);
    out(0x103, 0x0D);
    const std::uint64_t frames = gf1->framesProduced();
    out(0x105, control);
    return frames;
  }
  void runUntil(std::uint64_t frame) { runFrames(frame - gf1->framesProduced()); }
  std::uint16_t volume() const { return gf1->voice(0).volume; }
  bool rampStopped() const { return gf1->voice(0).rampControl & ctl::kStopped; }
};

TEST_F(Gf1Ramp, ARampStopsOnItsLimitOnItsUpdateFrames) {
  struct Case {
    std::uint8_t rate;
    std::uint8_t control;
    std::uint16_t volume;
    std::uint8_t low, high;
    std::uint32_t period;      // frames between updates
    std::uint32_t updates;     // the last one passes the limit, lands on it and stops
    std::uint16_t lastInside;  // the volume before that update
    std::uint16_t limit;
  };
  const Case cases[] = {
      {0x3F, 0x00, 0x1000, 0x10, 0xE0, 1, 53, 0xDCC, 0xE00},  // 100h + 52 x 63; the driver's rate
      {0x3F, ctl::kDown, 0xE000, 0x10, 0xE0, 1, 53, 0x134, 0x100},
      {0x41, 0x00, 0x1000, 0x10, 0x11, 8, 17, 0x110, 0x110},  // on the limit after 16, stops on the next
      {0xBF, 0x00, 0x1000, 0x10, 0x20, 64, 5, 0x1FC, 0x200},
      {0xFF, ctl::kDown, 0x2000, 0x10, 0x20, 512, 5, 0x104, 0x100},
  };
  for (const Case& c : cases) {
    prepareRamp(c.volume, c.rate, c.low, c.high);
    const std::uint64_t start = startRamp(c.control);
    // All updates but the last fall inside the first (updates - 1) periods.
    runUntil(start + (c.updates - 1) * c.period);
    EXPECT_FALSE(rampStopped()) << std::hex << int(c.rate);
    EXPECT_EQ(volume(), c.lastInside) << std::hex << int(c.rate);
    runUntil(start + c.updates * c.period);
    EXPECT_TRUE(rampStopped()) << std::hex << int(c.rate);
    EXPECT_EQ(volume(), c.limit) << std::hex << int(c.rate);
  }
}

TEST_F(Gf1Ramp, AStoppedRampHoldsTheVolume) {
  for (std::uint8_t control : {std::uint8_t{0x01}, std::uint8_t{0x02}, std::uint8_t{0x03}}) {
    prepareRamp(0x8000, 0x3F, 0x10, 0xE0);
    startRamp(control);
    runFrames(100);
    EXPECT_EQ(volume(), 0x800) << int(control);
  }
}

TEST_F(Gf1Ramp, ALoopingRampStaysInsideItsRangeAndABouncingOneTurns) {
  prepareRamp(0x4000, 0x3F, 0x40, 0x80);
  startRamp(ctl::kLoop);
  for (int i = 0; i < 200; ++i) {
    runFrames(1);
    ASSERT_GE(volume(), 0x400);
    ASSERT_LE(volume(), 0x800);
  }
  EXPECT_FALSE(rampStopped());

  prepareRamp(0x4000, 0x3F, 0x40, 0x80);
  const std::uint64_t start = startRamp(ctl::kLoop | ctl::kBidirectional);
  runUntil(start + 17);  // 400h + 17 x 63 = 82Fh passes 800h by 2Fh and is reflected
  EXPECT_TRUE(gf1->voice(0).rampControl & ctl::kDown);
  EXPECT_EQ(volume(), 0x800 - 0x2F);
  runUntil(start + 18);
  EXPECT_EQ(volume(), 0x800 - 0x2F - 63);
}

TEST_F(Gf1Ramp, TheDriverReadsTheRampingVolumeAndItsStopBit) {
  prepareRamp(0x1770, 0x3F, 0x17, 0xEF);
  const std::uint64_t start = startRamp(0x00);
  runFrames(10);
  out(0x103, 0x89);
  const auto updates = static_cast<std::uint32_t>(gf1->framesProduced() - start);
  EXPECT_EQ(pc->in16(kBase + 0x104), (0x177 + updates * 63) << 4 | 0x0F);
  EXPECT_EQ(readByte(0x8D) & ctl::kStopped, 0);
  runFrames(60);
  EXPECT_EQ(readByte(0x8D) & ctl::kStopped, ctl::kStopped);
  EXPECT_EQ(readWord(0x89), 0xEF0F);  // on the ramp's end
}

}  // namespace
}  // namespace vorkel::testing
