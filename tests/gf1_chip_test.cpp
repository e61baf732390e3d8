// The GF1 as a whole: reset register, output rate, DRAM access, register
// read-back and voice interrupts.
#include "tests/gf1_fixture.h"

namespace vorkel::testing {
namespace {

namespace ctl = machine::gf1_control;
constexpr machine::VirtualTime kMs = 1'000'000;

using Gf1Chip = Gf1Fixture;

TEST_F(Gf1Chip, TheResetRegisterTakesItsEnablesOnlyWhileRunning) {
  const struct {
    std::vector<std::uint8_t> writes;
    std::uint8_t readBack;
  } cases[] = {
      {{0x00, 0x07}, 0x01},  // leaving reset clears the DAC and IRQ enables
      {{0x00, 0x01, 0x07}, 0x07},
      {{0x00, 0x01, 0x03}, 0x03},
      {{0x00, 0x01, 0x07, 0x06}, 0x00},  // back into reset
  };
  for (const auto& c : cases) {
    for (std::uint8_t w : c.writes) writeByte(0x4C, w);
    EXPECT_EQ(readByte(0x4C), c.readBack);
  }
}

TEST_F(Gf1Chip, NoSoundWhileTheResetRegisterHoldsTheChip) {
  startChip();
  for (std::uint32_t a = 100; a <= 300; ++a) poke(a, 100);
  prepareVoice(0, 100, 290, 0x0400);
  select(0);
  writeByte(0x00, ctl::kLoop);
  const struct {
    std::uint8_t reset;
    bool voicesMove;
    bool heard;
  } cases[] = {
      {0x00, false, false},  // held in reset
      {0x01, true, false},   // running without the DAC
      {0x03, true, true},
      {0x07, true, true},
  };
  for (const auto& c : cases) {
    writeByte(0x4C, 0x00);
    writeByte(0x4C, 0x01);
    writeByte(0x4C, c.reset);
    gf1->flushAudio();
    host.clear();
    const std::uint32_t before = position(0);
    runFor(5 * kMs);
    gf1->flushAudio();
    EXPECT_EQ(position(0) != before, c.voicesMove) << int(c.reset);
    EXPECT_EQ(!host.left.empty(), c.heard) << int(c.reset);
    if (c.heard) {
      EXPECT_EQ(host.left.back(), 100 * 128);
    }
  }
}

TEST_F(Gf1Chip, OutputRateIs617400DividedByTheActiveVoices) {
  const struct {
    std::uint8_t active;
    std::uint64_t voices;
  } cases[] = {{0xCD, 14}, {0xCF, 16}, {0xDF, 32}, {0xC0, 14}, {0x17, 24}};
  for (const auto& c : cases) {
    startChip(c.active);
    select(0);
    EXPECT_EQ(readByte(0x8E), 0xE0 | (c.active & 0x1F));
    gf1->flushAudio();
    host.clear();
    const std::uint64_t frames0 = gf1->framesProduced();
    runFor(2000 * kMs);
    gf1->flushAudio();
    const std::uint64_t frames = gf1->framesProduced() - frames0;
    const std::uint64_t exact = 2 * machine::kGf1VoiceServiceRate / c.voices;  // frames in 2 s, give or take one
    EXPECT_LE(frames, exact + 1) << c.voices;
    EXPECT_GE(frames, exact - 1) << c.voices;
    EXPECT_EQ(host.left.size(), frames) << c.voices;
    ASSERT_FALSE(host.formats.empty());
    for (const auto& f : host.formats) {
      EXPECT_EQ(f, (machine::AudioFormat{machine::Rate{617400, c.voices}, 2, 16})) << c.voices;
    }
  }
}

TEST_F(Gf1Chip, FramesLieOnTheirExactTimes) {
  startChip(0xCF);
  const std::uint64_t f0 = gf1->framesProduced();
  const machine::VirtualTime t0 = pc->now();
  // 38587.5 frames per second: 2 frames every 51831.6 ns, 77175 frames in exactly 2 s.
  for (machine::VirtualTime dt : {kMs, 7 * kMs, 2000 * kMs}) {
    pc->advanceTo(t0 + dt);
    const std::uint64_t frames = gf1->framesProduced() - f0;
    const std::uint64_t expected = dt * 617400 / 16 / 1'000'000'000;
    EXPECT_LE(frames, expected + 1);
    EXPECT_GE(frames, expected);
  }
}

// The host gets each batch with the time its first frame fell due, however
// late the batch is handed over (here up to a frame slot of 14 ms, the
// step a presented frame takes): one batch follows the other on the
// chip's frame clock, the frames served with the DAC off lie between two
// of them, and the last one ends with the last frame due.
TEST_F(Gf1Chip, EachBatchCarriesTheTimeItsFirstFrameFellDue) {
  startChip(0xCF);  // 16 voices: a frame every 25915.8 ns
  const machine::Rate rate{617400, 16};
  gf1->flushAudio();
  host.clear();
  const machine::VirtualTime t0 = pc->now();
  const std::uint64_t f0 = gf1->framesProduced();
  for (int i = 0; i < 30; ++i) runFor(14'285'714);
  writeByte(0x4C, 0x01);  // the DAC off: the voices move on in silence
  const std::uint64_t offFrom = gf1->framesProduced();
  runFor(5 * kMs);
  writeByte(0x4C, 0x07);
  const std::uint64_t silent = gf1->framesProduced() - offFrom;
  for (int i = 0; i < 30; ++i) runFor(14'285'714);
  gf1->flushAudio();
  const machine::VirtualTime end = pc->now();

  ASSERT_GT(host.times.size(), 40u);
  ASSERT_GT(silent, 100u);
  EXPECT_GT(host.times[0], t0);
  EXPECT_LE(host.times[0], t0 + machine::timeOfCount(1, rate)) << "the first frame served after the flush";
  // Each batch starts where the one before ends, on the frame clock (to
  // the nanosecond its time is rounded to), but for the one after the DAC
  // came back on, which starts the silent frames later.
  std::uint64_t gaps = 0;
  for (std::size_t i = 1; i < host.times.size(); ++i) {
    const machine::VirtualTime step = host.times[i] - host.times[i - 1];
    const std::uint64_t frames = host.sizes[i - 1];
    if (step > machine::timeOfCount(frames, rate) + 1) {
      ++gaps;
      EXPECT_NEAR(static_cast<double>(step), static_cast<double>(machine::timeOfCount(frames + silent, rate)), 1.0);
    } else {
      EXPECT_NEAR(static_cast<double>(step), static_cast<double>(machine::timeOfCount(frames, rate)), 1.0) << i;
    }
  }
  EXPECT_EQ(gaps, 1u);
  std::uint64_t heard = 0;
  for (std::size_t n : host.sizes) heard += n;
  EXPECT_EQ(heard + silent, gf1->framesProduced() - f0);
  // The last frame handed over is the last one due.
  const machine::VirtualTime last = host.times.back() + machine::timeOfCount(host.sizes.back() - 1, rate);
  EXPECT_LE(last, end + 1);
  EXPECT_GT(last + machine::timeOfCount(1, rate), end + 1);
}

TEST_F(Gf1Chip, DramIsReachedByteByByteThroughTheAddressRegisters) {
  startChip();
  const std::uint32_t addresses[] = {0x00000, 0x0FFFF, 0x10000, 0x3ABCD, 0xFFFFF};
  std::uint8_t value = 0x11;
  for (std::uint32_t a : addresses) {
    poke(a, value);
    EXPECT_EQ(gf1->dramByte(a), value);
    writeWord(0x43, static_cast<std::uint16_t>(a));
    writeByte(0x44, static_cast<std::uint8_t>(a >> 16));
    EXPECT_EQ(in(0x107), value) << std::hex << a;
    value = static_cast<std::uint8_t>(value + 0x22);
  }
  // No auto-increment: a second byte lands on the same address.
  writeWord(0x43, 0x2000);
  writeByte(0x44, 0x00);
  out(0x107, 0xAA);
  out(0x107, 0xBB);
  EXPECT_EQ(gf1->dramByte(0x2000), 0xBB);
  EXPECT_EQ(gf1->dramByte(0x2001), 0x00);
  // Register 44h keeps only its low nibble.
  writeWord(0x43, 0x0005);
  writeByte(0x44, 0x1F);
  out(0x107, 0x77);
  EXPECT_EQ(gf1->dramByte(0xF0005), 0x77);
}

TEST_F(Gf1Chip, DramAccessNeedsTheChipRunning) {
  poke(0x100, 0x55);  // still held in reset since power-on
  EXPECT_EQ(gf1->dramByte(0x100), 0x00);
  startChip();
  poke(0x100, 0x55);
  EXPECT_EQ(gf1->dramByte(0x100), 0x55);
}

class Gf1SmallDram : public Gf1Fixture {
 protected:
  Gf1SmallDram() : Gf1Fixture(256u << 10) {}
};

TEST_F(Gf1SmallDram, BytesBeyondTheInstalledBanksAreLost) {
  startChip();
  poke(0x3FFFF, 0x12);
  poke(0x40000, 0x34);
  EXPECT_EQ(gf1->dramByte(0x3FFFF), 0x12);
  writeWord(0x43, 0x0000);
  writeByte(0x44, 0x04);
  EXPECT_EQ(in(0x107), 0x00);
}

TEST_F(Gf1Chip, RegistersReadBackWithUndrivenBitsSet) {
  startChip();
  select(3);
  const struct {
    std::uint8_t reg;
    std::uint16_t written;
    bool word;
    std::uint16_t readBack;
  } cases[] = {
      {0x01, 0x0400, true, 0x0401}, {0x02, 0x1234, true, 0xF234},
      {0x03, 0xABCD, true, 0xABDF},  // 4 fraction bits kept
      {0x09, 0x1770, true, 0x177F}, {0x0A, 0x0123, true, 0xE123},
      {0x0B, 0x4567, true, 0x4567},  // the current position keeps all 9 fraction bits
      {0x0C, 0x25, false, 0xF5FF},   // pan: low 4 bits
      {0x06, 0x3F, false, 0x3FFF},  {0x00, 0x0B, false, 0x0BFF},
  };
  for (const auto& c : cases) {
    if (c.word) {
      writeWord(c.reg, c.written);
    } else {
      writeByte(c.reg, static_cast<std::uint8_t>(c.written));
    }
    EXPECT_EQ(readWord(static_cast<std::uint8_t>(c.reg | 0x80)), c.readBack) << std::hex << int(c.reg);
  }
  EXPECT_EQ(readWord(0x09), 0xFFFF);  // voice registers read only with bit 7 set
}

TEST_F(Gf1Chip, AWordRegisterTakesTwoBytesAndExecutesOnTheHighOne) {
  startChip();
  select(2);
  out(0x103, 0x01);
  out(0x104, 0x34);  // alone it does nothing
  EXPECT_EQ(gf1->voice(2).frequency, 0);
  out(0x105, 0x12);
  EXPECT_EQ(gf1->voice(2).frequency, 0x1234);
}

TEST_F(Gf1Chip, AVoiceAtItsEndRaisesItsInterruptUntilItIsDisabled) {
  startChip();
  out(0x000, 0x09);
  for (std::uint32_t a = 100; a <= 120; ++a) poke(a, 10);
  prepareVoice(5, 100, 110, 0x0400);
  select(5);
  writeByte(0x00, ctl::kIrqEnable);
  runFrames(15);
  EXPECT_EQ(gf1->voice(5).control & (ctl::kStopped | ctl::kIrqPending), ctl::kStopped | ctl::kIrqPending);
  EXPECT_EQ(in(0x006) & machine::gf1_status::kWave, machine::gf1_status::kWave);
  EXPECT_EQ(readByte(0x8F), 0x40 | 0x20 | 5);  // bit 7 clear: wave interrupt of voice 5
  EXPECT_EQ(gf1->voice(5).control & ctl::kIrqPending, 0);
  runFrames(2);  // a voice stopped past its end keeps raising it
  EXPECT_EQ(gf1->voice(5).control & ctl::kIrqPending, ctl::kIrqPending);
  select(5);
  writeByte(0x00, ctl::kStopped);
  runFrames(2);
  EXPECT_EQ(readByte(0x8F), 0xE0 | 5);  // nothing pending

  writeByte(0x4C, 0x03);  // voice interrupts are gated by the master enable
  writeByte(0x00, ctl::kIrqEnable | ctl::kStopped);
  runFrames(2);
  EXPECT_EQ(in(0x006) & machine::gf1_status::kWave, 0);
}

}  // namespace
}  // namespace vorkel::testing
