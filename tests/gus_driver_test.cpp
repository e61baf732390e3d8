// The UltraSound driver's register traffic: reset, the sample upload and
// its table, pans, frequency, volume ramps, voice start and stop, timer.
#include <algorithm>

#include "player/loader.h"
#include "player/module_image.h"
#include "tests/gus_fixture.h"

namespace vorkel::testing {
namespace {

namespace ctl = machine::gf1_control;
using player::voices;

class GusDriver : public GusDriverTest {};

TEST_F(GusDriver, InitLeavesTheChipRunningWithSixteenStoppedVoicesAndNoTimer) {
  init();
  EXPECT_EQ(gf1->resetRegister(), 0x07);
  EXPECT_EQ(gf1->activeVoices(), 16u);
  for (std::uint32_t v = 0; v < 32; ++v) {
    EXPECT_EQ(gf1->voice(v).control & 0x03, 0x03) << v;
    EXPECT_EQ(gf1->voice(v).rampControl & 0x03, 0x03) << v;
    EXPECT_EQ(gf1->voice(v).volume, v < 16 ? 0x177 : 0) << v;  // the quiet level 1770h
    EXPECT_EQ(gf1->voice(v).rampRate, v < 16 ? 0x3F : 0) << v;
  }
  pc->out8(kPort + 0x103, 0x45);
  EXPECT_EQ(pc->in8(kPort + 0x105), 0x00);  // timer interrupts off
}

TEST_F(GusDriver, EveryRegisterAccessRunsWithInterruptsOffAndEveryWriteIsFollowedByAPause) {
  init();
  load(gusModule({gusSample(40, 1)}));
  voices.samplePosition[2] = 0;
  sound::gusSetFrequency(2, 428);
  sound::gusRampVolume(2, 0xE000);
  sound::gusStartVoice(2, 0);
  sound::gusStopVoice(2);
  ASSERT_FALSE(spy.log.empty());
  std::size_t writes = 0;
  for (const PortAccess& a : spy.log) {
    const std::uint16_t offset = static_cast<std::uint16_t>(a.port - kPort);
    if (offset >= 0x102 && offset <= 0x105) {
      EXPECT_FALSE(a.interruptsOn) << std::hex << a.port;
    }
    writes += a.write;
  }
  EXPECT_EQ(delaySpy.log.size(), writes);
  EXPECT_TRUE(pc->interruptFlag());  // each routine enables them again at its end
}

TEST_F(GusDriver, UploadPlacesSamplesSignFlippedOn32ByteBoundaries) {
  init();
  // Instrument 3 has loop begin = loop end (not 0) and plays once; 4 is empty.
  load(gusModule({gusSample(100, 10), gusSample(64, 20, true, 10, 60), gusSample(0, 0),
                  gusSample(200, 30, true, 20, 20), gusSample(50, 40)}));
  struct Expected {
    std::uint32_t start, loopStart, end;
    std::uint8_t mode;
  };
  const Expected expected[] = {
      {0, 0, 100, 0x00},         // 100 + 512 = 612, on to 640
      {640, 650, 700, 0x08},     // 640 + 576 = 1216 is a boundary: a 32-byte gap, on to 1248
      {0, 0, 0, 0x00},           // empty: nothing uploaded, the address moves on to 1280
      {1280, 1300, 1480, 0x00},  // 1280 + 712 = 1992, on to 2016
      {2016, 2016, 2066, 0x00},
  };
  const player::ModuleImage module = player::ModuleImage::current();
  for (std::uint8_t i = 0; i < 5; ++i) {
    voices.samplePosition[1] = 0;
    sound::gusStartVoice(1, i);
    const machine::Gf1Voice& v = gf1->voice(1);
    EXPECT_EQ(v.position >> 9, expected[i].start) << int(i);
    EXPECT_EQ(v.start >> 9, expected[i].loopStart) << int(i);
    EXPECT_EQ(v.end >> 9, expected[i].end) << int(i);
    EXPECT_EQ(v.control, expected[i].mode) << int(i);
    if (i == 2) continue;
    // The sample and the 512 bytes behind it in the image, each + 80h;
    // bytes beyond the image's end are silence.
    const auto header = player::instrumentHeaderOffset(module, i);
    ASSERT_TRUE(header.has_value());
    const std::uint32_t at = 16u * module.u16(*header + player::INSTRUMENT_SAMPLE_POINTER);
    const std::uint32_t length = module.u16(*header + player::INSTRUMENT_LENGTH);
    for (std::uint32_t k = 0; k < length + 512; ++k) {
      const std::uint8_t source = module.holds(at + k, 1) ? module.u8(at + k) : 0x80;
      ASSERT_EQ(gf1->dramByte(expected[i].start + k), static_cast<std::uint8_t>(source + 0x80)) << int(i) << " " << k;
    }
  }
  // The last sample's trailing bytes reach beyond the image.
  EXPECT_EQ(gf1->dramByte(2016 + 50 + 511), 0x00);
}

TEST_F(GusDriver, StartVoiceBeginsAtTheSamplePositionAndStopVoiceKeepsTheOtherBits) {
  init();
  load(gusModule({gusSample(1000, 1), gusSample(3000, 2, true, 100, 2900)}));
  voices.samplePosition[5] = 0x300;  // as command O sets it
  const std::size_t from = spy.log.size();
  sound::gusStartVoice(5, 1);
  const std::uint32_t start = 1536;  // 1000 + 512 on to 1536
  EXPECT_EQ(gf1->voice(5).position, (start + 0x300) << 9);
  EXPECT_EQ(gf1->voice(5).control, ctl::kLoop);
  sound::gusStopVoice(5);
  EXPECT_EQ(gf1->voice(5).control, ctl::kLoop | 0x03);
  // Both are written twice, the second after the delay of nine DRAM reads.
  std::vector<std::uint16_t> controlWrites;
  for (const RegisterWrite& w : registerWrites(from)) {
    if (w.voice == 5 && w.reg == 0x00) controlWrites.push_back(w.value);
  }
  EXPECT_EQ(controlWrites, (std::vector<std::uint16_t>{0x08, 0x08, 0x0B, 0x0B}));
}

TEST_F(GusDriver, LoadingSetsThePansOfTheChannelSides) {
  init();
  s3m::Module m = gusModule({gusSample(10, 1)}, 8);  // left, right, left, right ...
  m.channelSettings[20] = s3m::rightChannel(3);
  load(m);
  for (std::uint32_t v = 0; v < 32; ++v) {
    const std::uint8_t expected = v == 6 ? 7 : (v < 8 && v % 2) || v == 20 ? 12 : 3;
    EXPECT_EQ(gf1->voice(v).pan, expected) << v;
  }
}

TEST_F(GusDriver, FrequencyIs371882DividedByThePeriod) {
  init();
  const struct {
    std::uint32_t period;
    std::uint16_t frequency;
  } cases[] = {
      {428, 868},  {856, 434},  {113, 3290},
      {100000, 3}, {1, 0xACAA},  // 371882 = 5ACAAh: only the low 16 bits reach the card
  };
  for (const auto& c : cases) {
    sound::gusSetFrequency(9, c.period);
    EXPECT_EQ(gf1->voice(9).frequency, c.frequency) << c.period;
  }
  sound::gusSetFrequency(9, 0);  // period 0 leaves it as it was
  EXPECT_EQ(gf1->voice(9).frequency, 0xACAA);
}

TEST_F(GusDriver, ARampGoesFromTheCurrentVolumeTowardsTheTargetsHighByte) {
  init();
  const struct {
    std::uint16_t current, target;
    bool ramps;
    std::uint8_t start, end, control;
  } cases[] = {
      {0x1770, 0xEF40, true, 0x17, 0xEF, 0x00},  // up
      {0xEF40, 0x1770, true, 0x17, 0xEF, 0x40},  // down
      {0xC380, 0xC3F0, false, 0, 0, 0},          // same high byte: the volume stays
      {0xE000, 0xD408, true, 0xD4, 0xE0, 0x40},
  };
  for (const auto& c : cases) {
    sound::gusSelectVoice(4);
    sound::gusWriteWord(0x09, c.current);
    const std::size_t from = spy.log.size();
    sound::gusRampVolume(4, c.target);
    std::vector<RegisterWrite> ramp;
    for (const RegisterWrite& w : registerWrites(from)) {
      if (w.reg >= 0x06 && w.reg <= 0x08) ramp.push_back(w);
    }
    const machine::Gf1Voice& v = gf1->voice(4);
    if (!c.ramps) {
      EXPECT_TRUE(ramp.empty()) << std::hex << c.target;
      EXPECT_EQ(v.rampControl & 0x03, 0x03);
      EXPECT_EQ(v.volume, c.current >> 4);
      continue;
    }
    EXPECT_EQ(v.rampStart, c.start) << std::hex << c.target;
    EXPECT_EQ(v.rampEnd, c.end) << std::hex << c.target;
    EXPECT_EQ(v.rampRate, 0x3F);
    EXPECT_EQ(v.rampControl & ~ctl::kStopped, c.control) << std::hex << c.target;
    pc->advanceTo(pc->now() + 5'000'000);  // the full range takes under 2 ms
    EXPECT_EQ(gf1->voice(4).volume, (c.target >> 8) << 4) << std::hex << c.target;
  }
}

TEST_F(GusDriver, TargetsDifferingOnlyInTheLowByteLeaveTheVolumeAlone) {
  init();
  sound::gusRampVolume(3, 0xD080);
  pc->advanceTo(pc->now() + 5'000'000);
  const std::uint16_t reached = gf1->voice(3).volume;
  const std::size_t from = spy.log.size();
  sound::gusRampVolume(3, 0xD0F8);
  pc->advanceTo(pc->now() + 5'000'000);
  EXPECT_EQ(gf1->voice(3).volume, reached);
  for (const RegisterWrite& w : registerWrites(from)) EXPECT_FALSE(w.reg == 0x0D && w.value != 0x03) << int(w.value);
}

TEST_F(GusDriver, TimerCountKeepsTwoInterruptsPerTick) {
  init();
  // count = 255 - (12500 div (2 x tps)); below 25 ticks per second the
  // interval is split into shorter ones that fit the count.
  const struct {
    std::uint32_t tps;
    std::uint8_t count;
  } cases[] = {{50, 130}, {60, 151}, {102, 194}, {25, 5}, {24, 125}, {13, 15}};
  for (const auto& c : cases) {
    sound::gusSetTimer(c.tps);
    pc->out8(kPort + 0x103, 0x46);
    EXPECT_EQ(pc->in8(kPort + 0x105), c.count) << c.tps;
    pc->out8(kPort + 0x103, 0x45);
    EXPECT_EQ(pc->in8(kPort + 0x105), 0x04) << c.tps;
  }
  sound::gusStopTimer();
  pc->out8(kPort + 0x103, 0x45);
  EXPECT_EQ(pc->in8(kPort + 0x105), 0x00);
}

}  // namespace
}  // namespace vorkel::testing
