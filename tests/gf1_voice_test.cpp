// A GF1 voice plays its DRAM sample at the pitch of its frequency register,
// loops where its registers say, and is weighted by volume and pan.
#include <utility>

#include "tests/gf1_fixture.h"

namespace vorkel::testing {
namespace {

namespace ctl = machine::gf1_control;

// At volume F00h the gain is exactly 1/2: a byte b comes out as 128 x b.
constexpr std::int16_t kHalfGainPerByte = 128;

class Gf1Voice0 : public Gf1Fixture {
 protected:
  Gf1Voice0() { startChip(); }

  // DRAM bytes a - 90 at addresses 100..160, so the output names the address.
  void writeAddressRamp() {
    for (std::uint32_t a = 100; a <= 160; ++a) poke(a, static_cast<std::uint8_t>(a - 90));
  }
  std::vector<std::int16_t> expectAddresses(std::initializer_list<std::pair<int, int>> runs, std::size_t frames) {
    std::vector<std::int16_t> out;
    for (auto [from, to] : runs) {
      const int step = from <= to ? 1 : -1;
      for (int a = from;; a += step) {
        out.push_back(static_cast<std::int16_t>((a - 90) * kHalfGainPerByte));
        if (a == to) break;
      }
    }
    while (out.size() < frames) out.push_back(out.back());  // a stopped voice stays where it is
    out.resize(frames);
    return out;
  }
  std::vector<std::int16_t> caughtLeft(std::size_t frames) {
    runFrames(frames);
    gf1->flushAudio();
    return {host.left.begin(), host.left.begin() + static_cast<std::ptrdiff_t>(std::min(frames, host.left.size()))};
  }
};

TEST_F(Gf1Voice0, PositionMovesByHalfTheFrequencyRegisterEveryFrame) {
  // Bits 15..1 are the step in 1/512 sample; bit 0 is not used.
  const struct {
    std::uint16_t frequency;
    std::uint32_t step;
  } cases[] = {{0x0400, 512}, {0x0401, 512}, {0x0200, 256}, {0x0C00, 1536}, {0x0155, 170}, {0xFFFE, 32767}};
  for (const auto& c : cases) {
    prepareVoice(0, 1000, 900000, c.frequency);
    startVoice(0, 0x00);
    const std::uint64_t frames0 = gf1->framesProduced();
    const std::uint32_t position0 = position(0);
    runFrames(300);
    EXPECT_EQ(position(0) - position0, (gf1->framesProduced() - frames0) * c.step) << std::hex << c.frequency;
  }
}

TEST_F(Gf1Voice0, OutputFollowsTheSampleAtTheStepWithLinearInterpolation) {
  writeAddressRamp();
  const struct {
    std::uint16_t frequency;
    std::vector<std::int16_t> first;
  } cases[] = {
      {0x0400, {1280, 1408, 1536, 1664, 1792}},  // one byte per frame
      {0x0800, {1280, 1536, 1792, 2048, 2304}},  // two bytes per frame
      {0x0200, {1280, 1344, 1408, 1472, 1536}},  // half-way points in between
      {0x0100, {1280, 1312, 1344, 1376, 1408}},  // quarter steps
  };
  for (const auto& c : cases) {
    prepareVoice(0, 100, 150, c.frequency);
    startVoice(0, 0x00);
    EXPECT_EQ(caughtLeft(c.first.size()), c.first) << std::hex << c.frequency;
  }
}

TEST_F(Gf1Voice0, LoopModesTurnWhereTheRegistersSay) {
  writeAddressRamp();
  constexpr std::size_t kFrames = 36;
  struct Case {
    const char* name;
    std::uint8_t control;
    std::uint8_t rampControl;
    bool fromEnd;
    std::vector<std::int16_t> expected;
    bool stopsAtEnd;
  };
  // Start 100, end 110, one byte per frame. A loop goes on by the overshoot,
  // so the loop runs 101..110 after the first pass.
  const Case cases[] = {
      {"forward loop", ctl::kLoop, 0x03, false,
       expectAddresses({{100, 110}, {101, 110}, {101, 110}, {101, 110}}, kFrames), false},
      {"one-shot", 0x00, 0x03, false, expectAddresses({{100, 110}}, kFrames), true},
      {"bidirectional", ctl::kLoop | ctl::kBidirectional, 0x03, false,
       expectAddresses({{100, 110}, {109, 100}, {101, 110}, {109, 100}}, kFrames), false},
      {"backward loop", ctl::kLoop | ctl::kDown, 0x03, true,
       expectAddresses({{110, 100}, {109, 100}, {109, 100}, {109, 100}}, kFrames), false},
      {"rollover", 0x00, 0x03 | ctl::kRollover, false, expectAddresses({{100, 135}}, kFrames), false},
      {"stopped", ctl::kStop, 0x03, false, expectAddresses({{100, 100}}, kFrames), false},
  };
  for (const Case& c : cases) {
    prepareVoice(0, 100, 110, 0x0400);
    writeByte(0x0D, c.rampControl);
    if (c.fromEnd) writeAddress(0x0A, 110);
    startVoice(0, c.control);
    EXPECT_EQ(caughtLeft(kFrames), c.expected) << c.name;
    EXPECT_EQ((gf1->voice(0).control & ctl::kStopped) != 0, c.stopsAtEnd) << c.name;
  }
}

TEST_F(Gf1Voice0, BidirectionalLoopFlipsTheDirectionBit) {
  writeAddressRamp();
  prepareVoice(0, 100, 110, 0x0400);
  startVoice(0, ctl::kLoop | ctl::kBidirectional);
  runFrames(12);  // past the end: now going down
  select(0);
  EXPECT_EQ(readByte(0x80) & ctl::kDown, ctl::kDown);
  runFrames(10);  // past the start: up again
  EXPECT_EQ(readByte(0x80) & ctl::kDown, 0);
}

TEST_F(Gf1Voice0, VolumeAndPanWeighEachSide) {
  // A constant sample of 64 (16384 as a 16-bit value).
  for (std::uint32_t a = 100; a <= 200; ++a) poke(a, 64);
  const struct {
    std::uint16_t volume;
    std::uint8_t pan;
    std::int16_t left, right;
  } cases[] = {
      {0xF000, 0, 8192, 0},                              // full left, the right side muted
      {0xF000, 15, 0, 8192},                             // full right
      {0xF000, 8, 4096, 4608},                           // left loses 256 volume steps (one octave), right 224
      {0xF000, 7, 4608, 4096}, {0xF000, 3, 6656, 1664},  // the loader's left side: 96 and 608 steps
      {0xFFF0, 0, 16352, 0},                             // top of the scale: 511/512
      {0xE000, 0, 4096, 0},                              // one exponent step down halves it
      {0x8800, 0, 96, 0},                                // exponent 8, mantissa 80h: 384 x 2^8 / 2^24
      {0x0000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    prepareVoice(0, 100, 190, 0x0400, c.volume, c.pan);
    startVoice(0, ctl::kLoop);
    runFrames(4);
    gf1->flushAudio();
    ASSERT_GE(host.left.size(), 4u);
    EXPECT_EQ(host.left[3], c.left) << std::hex << c.volume << " pan " << std::dec << int(c.pan);
    EXPECT_EQ(host.right[3], c.right) << std::hex << c.volume << " pan " << std::dec << int(c.pan);
  }
}

TEST_F(Gf1Voice0, TheSumOfTheVoicesIsClippedOnceAfterTheLastVoice) {
  // Voices 0..3 each hold one constant byte at full volume, 32448 or -32704 each.
  const struct {
    std::int8_t bytes[4];
    std::int16_t left;
  } cases[] = {
      {{127, 127, 127, 127}, 32767},
      {{-128, -128, -128, -128}, -32768},
      {{127, 127, -128, -128}, -512},  // above the range half-way, inside it at the end
      {{127, -128, 0, 0}, -256},
  };
  for (const auto& c : cases) {
    for (std::uint8_t v = 0; v < 4; ++v) {
      const std::uint32_t at = 1000 + 100u * v;
      for (std::uint32_t a = at; a < at + 50; ++a) poke(a, static_cast<std::uint8_t>(c.bytes[v]));
      prepareVoice(v, at, at + 40, 0x0400, 0xFFF0, 0);
      select(v);
      writeByte(0x00, ctl::kLoop);
    }
    runFrames(3);
    gf1->flushAudio();
    host.clear();
    runFrames(2);
    gf1->flushAudio();
    ASSERT_FALSE(host.left.empty());
    EXPECT_EQ(host.left.back(), c.left);
  }
}

TEST_F(Gf1Voice0, SixteenBitVoicePlaysWordsInsideItsBank) {
  // Word address w lies at byte (w & C0000h) | ((w & 1FFFFh) << 1).
  const struct {
    std::uint32_t wordAddress;
    std::uint32_t byteAddress;
  } cases[] = {{100, 200}, {0x40010, 0x40020}, {0x5FFF0, 0x7FFE0}};
  for (const auto& c : cases) {
    const std::int16_t words[] = {1000, -2000, 3000, 20000};
    for (int i = 0; i < 4; ++i) {
      poke(c.byteAddress + 2 * i, static_cast<std::uint8_t>(words[i]));
      poke(c.byteAddress + 2 * i + 1, static_cast<std::uint8_t>(static_cast<std::uint16_t>(words[i]) >> 8));
    }
    prepareVoice(0, c.wordAddress, c.wordAddress + 3, 0x0400);
    startVoice(0, ctl::kSixteenBit);
    EXPECT_EQ(caughtLeft(4), (std::vector<std::int16_t>{500, -1000, 1500, 10000})) << std::hex << c.wordAddress;
  }
}

TEST_F(Gf1Voice0, VoicesBeyondTheActiveCountAreNeitherServedNorHeard) {
  for (std::uint32_t a = 100; a <= 200; ++a) poke(a, 100);
  prepareVoice(20, 100, 190, 0x0400);
  startVoice(20, ctl::kLoop);
  const std::uint32_t before = position(20);
  runFrames(50);
  gf1->flushAudio();
  EXPECT_EQ(position(20), before);
  for (std::int16_t s : host.left) ASSERT_EQ(s, 0);

  writeByte(0x0E, 0xC0 | 31);  // all 32 voices
  runFrames(50);
  EXPECT_NE(position(20), before);
}

}  // namespace
}  // namespace vorkel::testing
