// The mixer's tables against their formulas, the rate tables, and the
// buffers allocateSoundBuffers lays out.
#include <gtest/gtest.h>

#include "sb_test_pc.h"
#include "sound/mixer.h"
#include "sound/sb_driver.h"

namespace vorkel::sound {
namespace {

using testing::SoundPc;

// Builds the mixer's tables and buffers on an emulated PC and compares them with values worked out
// independently here. The table tests go through build, which stores an amplification in
// deviceState and then rebuilds, and they read the results from the shared mixer object. The rate
// test needs no machine, and the buffer tests steer the low-memory allocator before calling
// allocateSoundBuffers, which returns true on failure.
class MixerTables : public ::testing::Test {
 protected:
  void build(std::uint8_t amplification) {
    deviceState.amplification = amplification;
    buildMixTables();
  }
  SoundPc pc;
};

TEST_F(MixerTables, VolumeTableIsTheSignedSampleScaledByLevelOver64) {
  build(48);
  for (int level = 0; level < VOLUME_LEVELS; ++level) {
    for (int s = 0; s < 256; ++s) {
      const int product = (s - 128) * level;
      // Dividing the magnitude spells out the rounding: level 32 with sample 1 gives -4064, and
      // 4064 / 64 is 63, so the entry is -63.
      const int truncated = product >= 0 ? product / 64 : -(-product / 64);
      ASSERT_EQ(mixer.VolumeTable[level][s], truncated) << "level " << level << " sample " << s;
    }
  }
  // Truncation toward zero, not toward minus infinity.
  EXPECT_EQ(mixer.VolumeTable[32][1], -63);
  EXPECT_EQ(mixer.VolumeTable[1][127], 0);
  EXPECT_EQ(mixer.VolumeTable[64][0], -128);
  EXPECT_EQ(mixer.VolumeTable[64][255], 127);
}

TEST_F(MixerTables, OutputTableFollowsAmplification) {
  struct Row {
    std::uint8_t amplification;
    int effective;  // m: amplification AND 7Fh, at least 16
  };
  const Row rows[] = {{48, 48}, {0x80, 16}, {8, 16}, {0xC0, 64}, {16, 16}, {0x7F, 127}, {0xFF, 127}, {0, 16}};
  for (const Row& r : rows) {
    build(r.amplification);
    // The ramp's width. As the effective value is 16 to 127, w runs from 2048 down to 258, so lo
    // is never negative and the ramp always fits the table.
    const int w = 32768 / r.effective;
    const int lo = (2048 - w) / 2;
    for (int i = 0; i < OUTPUT_TABLE_SIZE; ++i) {
      const int want = i < lo ? 0 : (i >= lo + w ? 255 : (i - lo) * 256 / w);
      ASSERT_EQ(mixer.OutputTable[i], want) << "amplification " << int(r.amplification) << " index " << i;
    }
  }
}

TEST_F(MixerTables, EverySumBecomesItsOutputTableEntryAtEveryAmplification) {
  // The conversion's arithmetic against the table, for every 16-bit sum:
  // sums beyond the table take its ends' entries.
  for (int amplification = 0; amplification < 128; ++amplification) {
    build(static_cast<std::uint8_t>(amplification));
    // An int counter is needed, since a 16-bit one could not pass 32767 to end the loop.
    for (int sum = -32768; sum < 32768; ++sum) {
      const int at = sum < 0 ? 0 : (sum > 2047 ? 2047 : sum);
      ASSERT_EQ(outputOf(static_cast<std::int16_t>(sum)), mixer.OutputTable[at])
          << "amplification " << amplification << " sum " << sum;
    }
  }
}

TEST_F(MixerTables, DefaultAmplificationFigures) {
  build(48);  // w = 682, lo = 683, hi = 1365
  EXPECT_EQ(mixer.OutputTable[682], 0);
  EXPECT_EQ(mixer.OutputTable[683], 0);
  EXPECT_EQ(mixer.OutputTable[684], 0);  // 256 div 682
  // (686 - 683) * 256 = 768, and 768 div 682 is 1.
  EXPECT_EQ(mixer.OutputTable[686], 1);
  EXPECT_EQ(mixer.OutputTable[1024], 128);
  EXPECT_EQ(mixer.OutputTable[1364], 255);
  EXPECT_EQ(mixer.OutputTable[1365], 255);
  build(16);  // linear over the whole table
  EXPECT_EQ(mixer.OutputTable[0], 0);
  EXPECT_EQ(mixer.OutputTable[2047], 255);
  EXPECT_EQ(mixer.OutputTable[1024], 128);
}

TEST_F(MixerTables, AmplificationIsTakenModulo128AndRaisedTo16) {
  build(0x80);
  const auto at80 = mixer.OutputTable;
  build(8);
  EXPECT_EQ(mixer.OutputTable, at80);
  build(16);
  EXPECT_EQ(mixer.OutputTable, at80);
  build(0xC0);
  const auto atC0 = mixer.OutputTable;
  build(64);
  EXPECT_EQ(mixer.OutputTable, atC0);
  EXPECT_NE(atC0, at80);
}

TEST_F(MixerTables, NothingIsBuiltOnTheUltraSound) {
  deviceState.amplification = 48;
  UltraSoundDevice.setAmplification();
  // Built tables hold 255 here and -128 in the next check, so zeros show that neither was filled.
  EXPECT_EQ(mixer.OutputTable[2047], 0);
  EXPECT_EQ(mixer.VolumeTable[64][0], 0);
}

TEST(RateTables, TimeConstantIs256MinusTheRoundedMicrosecondsPerByte) {
  for (int i = 0; i < RATE_COUNT; ++i) {
    const std::uint32_t rate = MixRateTable[i];
    // Doubling before the division keeps the half for rounding: rate 22222 gives 90, then 91 / 2 =
    // 45, and 256 - 45 = 211 = D3h.
    const std::uint32_t us = (2'000'000 / rate + 1) / 2;  // nearest whole number to 1000000 / rate
    EXPECT_EQ(TimeConstantTable[i], 256 - us) << "index " << i;
  }
  EXPECT_EQ(MixRateTable[0], 10000);
  EXPECT_EQ(MixRateTable[6], 22222);
  EXPECT_EQ(TimeConstantTable[6], 0xD3);
  EXPECT_EQ(MixRateTable[17], 43478);
  EXPECT_EQ(TimeConstantTable[17], 0xE9);
}

class SoundBuffers : public ::testing::Test {
 protected:
  SoundPc pc;
};

TEST(SoundBuffersLayout, DmaBufferNeverCrossesA64KPage) {
  // Padding below the block moves its physical start through a page end.
  struct Row {
    std::uint32_t startLow16;  // of the low block's physical address
    std::uint32_t bufferInto;  // where DmaBuffer starts in the block
  };
  // From F000h the buffer may end exactly at the page end. From F010h it would cross, so it starts
  // 1000h further on, at 0010h of the next page.
  for (const Row r : {Row{0x0000, 0}, Row{0xF000, 0}, Row{0xF010, 0x1000}, Row{0xFFF0, 0x1000}, Row{0x8000, 0}}) {
    SoundPc fresh;
    // A small probe block shows where the allocator stands; the next block is expected 16 bytes
    // above it.
    const std::uint32_t firstLow = *platform::allocLow(16) + platform::codeBase();
    // The mask wraps the distance within 64K: from 1240h to a wanted 0000h it is EDC0h.
    const std::uint32_t pad = (r.startLow16 - (firstLow + 16)) & 0xFFFF;
    if (pad) platform::allocLow(pad);
    ASSERT_FALSE(allocateSoundBuffers());
    const std::uint32_t blockPhysical = mixer.dmaBlock + platform::codeBase();
    // Checks the padding itself first, as the row's expected offset holds only for this start.
    ASSERT_EQ(blockPhysical & 0xFFFF, r.startLow16);
    EXPECT_EQ(mixer.dmaBuffer - mixer.dmaBlock, r.bufferInto);
    const std::uint32_t physical = mixer.dmaBuffer + platform::codeBase();
    EXPECT_LE((physical & 0xFFFF) + DMA_BUFFER_BYTES, 0x10000u);
    EXPECT_EQ(mixer.dmaOffset, physical & 0xFFFF);
    EXPECT_EQ(mixer.dmaPage, physical >> 16);
    EXPECT_LT(physical, 0x100000u);
    for (std::uint8_t b : platform::bytes(mixer.dmaBuffer, DMA_BUFFER_BYTES)) ASSERT_EQ(b, SILENCE);
  }
}

TEST(SoundBuffersFailure, FailsWhenEitherBlockCannotBeHad) {
  {
    SoundPc noHighMemory(testing::soundBlasterOnly(1u << 20));
    EXPECT_TRUE(allocateSoundBuffers());
  }
  {
    SoundPc lowFull;
    // Uses up low memory in 4 KB pieces until none of that size is left.
    while (platform::allocLow(0x1000)) {
    }
    EXPECT_TRUE(allocateSoundBuffers());
  }
}

}  // namespace
}  // namespace vorkel::sound
