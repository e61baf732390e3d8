// The mixer's arithmetic on small hand-set voices: pass lengths, ends and
// loop wraps between passes, the 32.32 stepping, reads behind the image,
// the tick placement inside blocks, the stereo cross-mix and clipping.
#include <gtest/gtest.h>

#include <vector>

#include "machine/loop_width.h"
#include "player/player_state.h"
#include "sb_test_pc.h"
#include "sound/mixer.h"

namespace vorkel::sound {
namespace {

using player::sequencer;

constexpr std::uint32_t kImageBytes = 1024;

std::uint8_t imageByte(std::uint32_t i) { return static_cast<std::uint8_t>(i * 37 + 11); }

class Mixer : public ::testing::Test {
 protected:
  Mixer() {
    std::vector<std::uint8_t> image(kImageBytes);
    for (std::uint32_t i = 0; i < kImageBytes; ++i) image[i] = imageByte(i);
    base = pc.loadImage(image);
    deviceState.channelCount = 4;
    EXPECT_FALSE(allocateSoundBuffers());
    sequencer.tickCountdown = 1000;  // no row is read while these tests tick
  }

  struct Voice {
    std::uint32_t offset = 0;  // of the sample in the image
    std::uint32_t length = 0;
    std::uint32_t loopStart = 0, loopEnd = 0;
    std::uint32_t stepInteger = 1, stepFraction = 0;
    std::uint32_t position = 0;
    std::uint8_t volume = 64;
    std::uint8_t rightSide = 0;
  };
  void setVoice(int ch, const Voice& v) {
    voices.voiceActive[ch] = 1;
    voices.sampleData[ch] = base + v.offset;
    voices.sampleLength[ch] = v.length;
    voices.loopStart[ch] = v.loopStart;
    voices.loopEnd[ch] = v.loopEnd;
    voices.stepInteger[ch] = v.stepInteger;
    voices.stepFraction[ch] = v.stepFraction;
    voices.samplePosition[ch] = v.position;
    voices.positionFraction[ch] = 0;
    deviceState.channels[ch].enabled = 1;
    deviceState.channels[ch].volume = v.volume;
    deviceState.channels[ch].rightSide = v.rightSide;
  }
  void mix(std::uint32_t frames) {
    std::fill(mixer.MixBuffer.begin(), mixer.MixBuffer.end(), MIX_BIAS);
    mixChannels(frames, 0);
  }
  // Accumulator of a frame that played image byte i at full level.
  static std::int16_t played(std::uint32_t i) {
    const int s = i < kImageBytes ? imageByte(i) : SILENCE;
    return static_cast<std::int16_t>(MIX_BIAS + s - 128);
  }
  void setStereo() {
    deviceState.stereo = true;
    mixer.slotStride = 2;
  }
  std::span<std::uint8_t> ring() { return platform::bytes(mixer.dmaBuffer, DMA_BUFFER_BYTES); }

  testing::SoundPc pc;
  platform::ProgramAddress base = 0;
};

TEST_F(Mixer, BlockWithNoVoiceIsOutputTable1024AndStaysInItsStretch) {
  auto r = ring();
  std::fill(r.begin(), r.end(), std::uint8_t{0x11});
  mixer.samplesToTick = 10000;
  mixBlock(1000, 96);
  for (std::uint32_t i = 0; i < DMA_BUFFER_BYTES; ++i) {
    const bool inside = i >= 1000 && i < 1096;
    ASSERT_EQ(r[i], inside ? mixer.OutputTable[1024] : 0x11) << i;
  }
  EXPECT_EQ(mixer.OutputTable[1024], 128);
}

TEST_F(Mixer, OneShotEndInsideAPassIsMixedToThePassEndThenSwitchedOff) {
  setVoice(0, {.offset = 100, .length = 100});
  mix(300);
  // The pass holds (100 + 128) / 1 = 228 frames: it reads 128 bytes behind the sample.
  for (std::uint32_t k = 0; k < 228; ++k) ASSERT_EQ(mixer.MixBuffer[k], played(100 + k)) << k;
  for (std::uint32_t k = 228; k < 300; ++k) ASSERT_EQ(mixer.MixBuffer[k], MIX_BIAS) << k;
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(voices.samplePosition[0], 228u);
}

TEST_F(Mixer, LoopWrapsByWholeLoopLengthsAfterThePass) {
  setVoice(0, {.length = 200, .loopStart = 10, .loopEnd = 50});
  mix(300);
  // First pass: 178 frames, position 178 -> 178 - 4 * 40 = 18.
  for (std::uint32_t k = 0; k < 178; ++k) ASSERT_EQ(mixer.MixBuffer[k], played(k)) << k;
  // Second pass: the 122 frames left, from 18; position 140 -> 20.
  for (std::uint32_t k = 178; k < 300; ++k) ASSERT_EQ(mixer.MixBuffer[k], played(18 + k - 178)) << k;
  EXPECT_EQ(voices.voiceActive[0], 1);
  EXPECT_EQ(voices.samplePosition[0], 20u);
}

TEST_F(Mixer, LoopOfLengthZeroEndsTheVoice) {
  setVoice(0, {.length = 200, .loopStart = 50, .loopEnd = 50});
  mix(300);
  for (std::uint32_t k = 0; k < 178; ++k) ASSERT_EQ(mixer.MixBuffer[k], played(k)) << k;
  for (std::uint32_t k = 178; k < 300; ++k) ASSERT_EQ(mixer.MixBuffer[k], MIX_BIAS) << k;
  EXPECT_EQ(voices.voiceActive[0], 0);
}

TEST_F(Mixer, StepIntegerZeroRunsAllTheFramesAskedThenTestsTheEnd) {
  setVoice(0, {.length = 10, .stepInteger = 0, .stepFraction = 0x80000000u, .position = 8});
  mix(1500);
  // mixVoice is asked for 1024 frames: one pass of all of them, far past
  // the sample's end, which is only looked at afterwards.
  for (std::uint32_t k = 0; k < 1024; ++k) ASSERT_EQ(mixer.MixBuffer[k], played(8 + k / 2)) << k;
  for (std::uint32_t k = 1024; k < 1500; ++k) ASSERT_EQ(mixer.MixBuffer[k], MIX_BIAS) << k;
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(voices.samplePosition[0], 8u + 512);
}

TEST_F(Mixer, StepsFollowThe32Dot32Position) {
  struct Row {
    std::uint32_t stepInteger, stepFraction;
    std::uint64_t stepTimes4;  // the step in quarters of a byte
  };
  for (const Row r : {Row{1, 0, 4}, Row{1, 0x80000000u, 6}, Row{2, 0x40000000u, 9}, Row{0, 0xC0000000u, 3}}) {
    setVoice(0, {.length = 900, .stepInteger = r.stepInteger, .stepFraction = r.stepFraction});
    mix(200);
    for (std::uint32_t k = 0; k < 200; ++k)
      ASSERT_EQ(mixer.MixBuffer[k], played(static_cast<std::uint32_t>(k * r.stepTimes4 / 4))) << k;
    EXPECT_EQ(voices.samplePosition[0], 200 * r.stepTimes4 / 4);
    EXPECT_EQ(voices.positionFraction[0], static_cast<std::uint32_t>((200 * r.stepTimes4 % 4) << 30));
  }
}

TEST_F(Mixer, BytesBehindTheModuleImageAreSilence) {
  setVoice(0, {.offset = 1000, .length = 24});
  mix(200);
  for (std::uint32_t k = 0; k < 24; ++k) ASSERT_EQ(mixer.MixBuffer[k], played(1000 + k)) << k;
  for (std::uint32_t k = 24; k < 200; ++k) ASSERT_EQ(mixer.MixBuffer[k], MIX_BIAS) << k;
  EXPECT_EQ(voices.samplePosition[0], 152u);  // the whole pass ran

  setVoice(1, {.offset = 50000, .length = 300, .loopStart = 0, .loopEnd = 300});
  setVoice(0, {.offset = 0, .length = 0});
  voices.voiceActive[0] = 0;
  mix(500);
  for (std::uint32_t k = 0; k < 500; ++k) ASSERT_EQ(mixer.MixBuffer[k], MIX_BIAS) << k;
  EXPECT_EQ(voices.samplePosition[1], 200u);  // 428 steps, one wrap, then 72 more
}

TEST_F(Mixer, StretchesAcrossTheImagesEdgeReadTheImageOnlyInsideIt) {
  // Sample starts behind the image's end, or before its start so that the
  // program's 32-bit address wraps round into it; steps whole, fractional,
  // tiny and large. Each frame plays the byte its 32.32 position reads, or
  // silence outside the image.
  struct Row {
    std::uint32_t offset;  // of the sample from the image's start, mod 2^32
    std::uint32_t stepInteger, stepFraction;
  };
  const Row rows[] = {
      {1000, 1, 0},     {1000, 0, 0xC0000000u},      {990, 2, 0x4CCCCCCCu},     {1023, 0, 0x01000000u},
      {0u - 10u, 1, 0}, {0u - 256u, 3, 0x80000000u}, {0u - 1u, 0, 0x20000000u}, {1020, 7, 0xFFFFFFFFu},
  };
  for (const Row& r : rows) {
    setVoice(0, {.offset = r.offset, .length = 4000, .stepInteger = r.stepInteger, .stepFraction = r.stepFraction});
    mix(300);
    const std::uint64_t step = (std::uint64_t{r.stepInteger} << 32) | r.stepFraction;
    for (std::uint32_t k = 0; k < 300; ++k) {
      const std::uint32_t at = r.offset + static_cast<std::uint32_t>((k * step) >> 32);
      ASSERT_EQ(mixer.MixBuffer[k], played(at)) << "offset " << r.offset << " step " << step << " frame " << k;
    }
  }
}

TEST_F(Mixer, PositionFarPastTheEndWrapsTheDividendIntoOnePass) {
  struct Row {
    std::uint32_t position;
    bool mixesAPass;
  };
  // end 100: from 228 on, (end - position + 128) div 1 is 0 and the voice
  // ends at once; beyond that the dividend wraps and a whole pass runs.
  for (const Row r : {Row{228, false}, Row{300, true}}) {
    setVoice(0, {.length = 100, .position = r.position});
    mix(64);
    EXPECT_EQ(voices.voiceActive[0], 0);
    EXPECT_EQ(voices.samplePosition[0], r.position + (r.mixesAPass ? 64 : 0));
    EXPECT_EQ(mixer.MixBuffer[0], r.mixesAPass ? played(r.position) : MIX_BIAS);
  }
}

TEST_F(Mixer, LevelAndEnabledDecideWhatIsMixed) {
  struct Row {
    std::uint8_t enabled, active, volume;
    bool mixed;
    std::uint8_t activeAfter;
  };
  const Row rows[] = {{1, 1, 64, true, 1}, {1, 1, 32, true, 1}, {0, 1, 64, false, 0}, {1, 0, 64, false, 0}};
  for (const Row& r : rows) {
    setVoice(0, {.length = 900, .volume = r.volume});
    deviceState.channels[0].enabled = r.enabled;
    voices.voiceActive[0] = r.active;
    mix(16);
    for (std::uint32_t k = 0; k < 16; ++k) {
      const int want = r.mixed ? MIX_BIAS + mixer.VolumeTable[r.volume][imageByte(k)] : MIX_BIAS;
      ASSERT_EQ(mixer.MixBuffer[k], want) << k;
    }
    EXPECT_EQ(voices.voiceActive[0], r.activeAfter);
  }
}

TEST_F(Mixer, TicksRunBetweenFramesAndOneDueAtABlockEndWaitsForTheNextBlock) {
  struct Row {
    bool stereo;
    std::uint32_t samplesToTick, bytes;
    std::uint32_t ticks, samplesToTickAfter;
  };
  const Row rows[] = {
      {false, 64, 64, 0, 0},    // due exactly at the end: not in this block
      {false, 0, 64, 1, 36},    // ... but first thing in the next
      {false, 30, 256, 3, 74},  // at frames 30, 130 and 230
      {true, 30, 256, 1, 2},    // 128 frames of two bytes
  };
  for (const Row& r : rows) {
    if (r.stereo) setStereo();
    sequencer.samplesPerTick = 100;
    mixer.samplesToTick = r.samplesToTick;
    sequencer.tickCountdown = 1000;
    mixBlock(0, r.bytes);
    EXPECT_EQ(1000 - sequencer.tickCountdown, r.ticks) << r.samplesToTick;
    EXPECT_EQ(mixer.samplesToTick, r.samplesToTickAfter) << r.samplesToTick;
  }
}

TEST_F(Mixer, StereoCrossMixCarriesFiveQuartersOfOwnSideAndHalfTheOther) {
  deviceState.amplification = 0x7F;  // a table fine enough to see every index
  buildMixTables();
  setStereo();
  std::vector<std::uint8_t> flat(kImageBytes, 125);  // a = -3: the shifts round toward minus infinity
  base = pc.loadImage(flat);
  setVoice(0, {.length = 900, .rightSide = 0});
  mixer.samplesToTick = 10000;
  mixBlock(0, 64);
  const int a = 125 - 128;
  for (std::uint32_t f = 0; f < 32; ++f) {
    EXPECT_EQ(ring()[2 * f], mixer.OutputTable[1024 - 4]) << f;      // 5a / 4 = -3.75 -> -4
    EXPECT_EQ(ring()[2 * f + 1], mixer.OutputTable[1024 - 2]) << f;  // 2a / 4 = -1.5 -> -2
  }
  EXPECT_NE(mixer.OutputTable[1024 - 4], mixer.OutputTable[1024 - 3]);
  EXPECT_EQ((5 * a) >> 2, -4);
}

TEST_F(Mixer, StereoSidesLandInTheirWordOfEachFrame) {
  setStereo();
  setVoice(0, {.length = 900, .rightSide = 1});
  mix(40);
  for (std::uint32_t f = 0; f < 40; ++f) {
    ASSERT_EQ(mixer.MixBuffer[2 * f], MIX_BIAS) << f;
    ASSERT_EQ(mixer.MixBuffer[2 * f + 1], played(f)) << f;
  }
}

TEST_F(Mixer, SumsBeyondTheTableAreClampedToItsEnds) {
  deviceState.channelCount = 12;
  for (std::uint8_t value : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
    std::vector<std::uint8_t> flat(kImageBytes, value);
    base = pc.loadImage(flat);
    for (int ch = 0; ch < 12; ++ch) setVoice(ch, {.length = 900});
    mixer.samplesToTick = 10000;
    mixBlock(0, 32);
    // 1024 + 12 * 127 = 2548 and 1024 - 12 * 128 = -512.
    for (std::uint32_t i = 0; i < 32; ++i) ASSERT_EQ(ring()[i], value ? 255 : 0) << i;
  }
}

TEST_F(Mixer, VoicesMixedTogetherSumWhatEachMixesAlone) {
  // Different ends, loops and steps, so that passes end at different frames;
  // one reads past the image's end. Mixed together, every accumulator must
  // be the 16-bit sum of the voices mixed alone, and every voice must end
  // in the same state.
  const Voice set[] = {
      {.offset = 0, .length = 700, .loopStart = 100, .loopEnd = 400, .stepInteger = 1, .stepFraction = 0x30000000u},
      {.offset = 200, .length = 300, .stepInteger = 0, .stepFraction = 0xE0000000u, .volume = 40},
      {.offset = 900, .length = 124, .stepInteger = 2, .stepFraction = 0x11111111u, .volume = 64},
      {.offset = 50, .length = 900, .loopStart = 0, .loopEnd = 600, .stepInteger = 3, .stepFraction = 0, .volume = 17},
  };
  for (bool stereo : {false, true}) {
    if (stereo) setStereo();
    const std::uint32_t frames = 1800;  // more than one 1024-frame call
    std::vector<int> sum(2 * frames, 0);
    VoiceState alone = voices;
    for (int ch = 0; ch < 4; ++ch) {
      for (int other = 0; other < 4; ++other) deviceState.channels[other].enabled = 0;
      setVoice(ch, set[ch]);
      deviceState.channels[ch].rightSide = stereo ? ch % 2 : 0;
      mix(frames);
      for (std::uint32_t i = 0; i < 2 * frames; ++i) sum[i] += mixer.MixBuffer[i] - MIX_BIAS;
      alone.samplePosition[ch] = voices.samplePosition[ch];
      alone.positionFraction[ch] = voices.positionFraction[ch];
      alone.voiceActive[ch] = voices.voiceActive[ch];
    }
    for (int ch = 0; ch < 4; ++ch) {
      setVoice(ch, set[ch]);
      deviceState.channels[ch].rightSide = stereo ? ch % 2 : 0;
    }
    mix(frames);
    for (std::uint32_t i = 0; i < (stereo ? 2 : 1) * frames; ++i)
      ASSERT_EQ(mixer.MixBuffer[i], static_cast<std::int16_t>(MIX_BIAS + sum[i]))
          << (stereo ? "stereo " : "mono ") << i;
    EXPECT_EQ(voices.samplePosition, alone.samplePosition);
    EXPECT_EQ(voices.positionFraction, alone.positionFraction);
    EXPECT_EQ(voices.voiceActive, alone.voiceActive);
  }
}

TEST_F(Mixer, EveryLoopWidthMixesTheSameSums) {
  // Steps below one byte a frame, between one and two, and of two (which
  // the wide loop leaves alone); levels from 0 to 64; loops that turn near
  // the image's end, where the wide loop's window does not fit; both sides.
  const Voice set[] = {
      {.offset = 0, .length = 1000, .loopStart = 10, .loopEnd = 1000, .stepInteger = 0, .stepFraction = 0x4D000000u},
      {.offset = 100,
       .length = 900,
       .loopStart = 0,
       .loopEnd = 900,
       .stepInteger = 1,
       .stepFraction = 0x7FFFFFFFu,
       .volume = 33},
      {.offset = 700,
       .length = 324,
       .loopStart = 200,
       .loopEnd = 324,
       .stepInteger = 0,
       .stepFraction = 0xFFFFFFFFu,
       .volume = 64},
      {.offset = 20,
       .length = 990,
       .loopStart = 500,
       .loopEnd = 990,
       .stepInteger = 1,
       .stepFraction = 0xFFFFFFFFu,
       .volume = 1},
      {.offset = 300, .length = 700, .loopStart = 0, .loopEnd = 700, .stepInteger = 2, .stepFraction = 0, .volume = 47},
      {.offset = 50,
       .length = 960,
       .loopStart = 900,
       .loopEnd = 960,
       .stepInteger = 0,
       .stepFraction = 0x00100000u,
       .volume = 0},
  };
  deviceState.channelCount = 6;
  struct Width {
    machine::LoopWidth width;
    const char* name;
  };
  const Width widths[] = {{machine::LoopWidth::kAvx2, "AVX2"}, {machine::LoopWidth::kAvx512, "AVX-512"}};
  struct Uncap {
    ~Uncap() { machine::allowWideLoops(machine::LoopWidth::kAvx512); }
  } uncap;
  for (bool stereo : {false, true}) {
    if (stereo) setStereo();
    const std::uint32_t frames = stereo ? 2000 : 4000;
    auto run = [&](machine::LoopWidth width) {
      machine::allowWideLoops(width);
      for (int ch = 0; ch < 6; ++ch) {
        setVoice(ch, set[ch]);
        deviceState.channels[ch].rightSide = stereo ? (ch / 2) % 2 : 0;
      }
      mix(frames);
      return std::make_pair(mixer.MixBuffer, voices);
    };
    const auto [plainSums, plainVoices] = run(machine::LoopWidth::kPlain);
    for (const Width& w : widths) {
      const auto [sums, after] = run(w.width);
      for (std::uint32_t i = 0; i < MIX_BUFFER_WORDS; ++i)
        ASSERT_EQ(sums[i], plainSums[i]) << w.name << (stereo ? " stereo" : " mono") << " word " << i;
      EXPECT_EQ(after.samplePosition, plainVoices.samplePosition) << w.name;
      EXPECT_EQ(after.positionFraction, plainVoices.positionFraction) << w.name;
      EXPECT_EQ(after.voiceActive, plainVoices.voiceActive) << w.name;
    }
  }
}

}  // namespace
}  // namespace vorkel::sound
