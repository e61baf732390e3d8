// Pitch and volume arithmetic: the tables against their formulas, note
// periods, the mixer step of a period and the device volume level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "player/device_link.h"
#include "player/pitch.h"
#include "player/player_state.h"
#include "sound/device.h"

namespace vorkel::player {
namespace {

class PitchTest : public ::testing::Test {
 protected:
  void SetUp() override { resetPlayerState(); }
};

TEST(PitchTables, ArpeggioFactorsAreSemitoneRatiosOf65536) {
  EXPECT_EQ(ArpeggioFactors[0], 65535) << "65536 does not fit 16 bits";
  for (int k = 1; k < 16; ++k) {
    EXPECT_EQ(ArpeggioFactors[k], std::lround(65536.0 * std::pow(2.0, -k / 12.0))) << "entry " << k;
  }
  EXPECT_EQ(ArpeggioFactors[12], 32768) << "twelve semitones halve the period";
}

TEST(PitchTables, VibratoSineIsRoundedSineLimitedToSignedByte) {
  for (int i = 0; i < 64; ++i) {
    const long expected = std::clamp(std::lround(128.0 * std::sin(2.0 * M_PI * i / 64.0)), -128L, 127L);
    EXPECT_EQ(VibratoSine[i], expected) << "entry " << i;
  }
  EXPECT_EQ(VibratoSine[16], 127);
  EXPECT_EQ(VibratoSine[48], -128);
}

TEST(PitchTables, PeriodTableFollowsTheEqualTemperedScaleFromC) {
  // The table's own values, rounded by the tracker; each lies within 0.25 %
  // of 1712 * 2^(-s/12), and they fall strictly.
  EXPECT_EQ(PeriodTable[0], 1712);
  EXPECT_EQ(PeriodTable[9], 1016);
  EXPECT_EQ(PeriodTable[11], 907);
  for (int s = 0; s < 12; ++s) {
    const double ideal = 1712.0 * std::pow(2.0, -s / 12.0);
    EXPECT_NEAR(PeriodTable[s], ideal, ideal * 0.0025) << "semitone " << s;
    if (s > 0) {
      EXPECT_LT(PeriodTable[s], PeriodTable[s - 1]);
    }
  }
}

struct NotePeriodCase {
  std::uint8_t note;
  std::uint16_t c2spd;
  std::uint32_t period;
};

class NotePeriodTest : public PitchTest, public ::testing::WithParamInterface<NotePeriodCase> {};

TEST_P(NotePeriodTest, GivesThePeriodOfNoteAndC2Spd) {
  const NotePeriodCase& c = GetParam();
  song.C2SpdTable[5] = c.c2spd;
  EXPECT_EQ(notePeriod(c.note, 5), c.period);
}

INSTANTIATE_TEST_SUITE_P(Notes, NotePeriodTest,
                         ::testing::Values(NotePeriodCase{0x40, 8363, 1712},   // C-4 at 8363 Hz
                                           NotePeriodCase{0x49, 8363, 1016},
                                           NotePeriodCase{0x3B, 8363, 1814},   // B-3
                                           NotePeriodCase{0x70, 8363, 214},    // C-7
                                           NotePeriodCase{0x50, 8363, 856},    // C-5: an octave halves it
                                           NotePeriodCase{0x5B, 8363, 453},    // B-5
                                           NotePeriodCase{0x00, 8363, 27392},  // C-0
                                           NotePeriodCase{0x40, 22050, 649}, NotePeriodCase{0x40, 44100, 324},
                                           NotePeriodCase{0x40, 16726, 856}, NotePeriodCase{0x40, 4181, 3424},
                                           // 133808 * 907 >> 5 is ...620.5: the shift rounds half up.
                                           NotePeriodCase{0x5B, 1, 3792621},
                                           // >> 7 leaves .125: nothing to round up.
                                           NotePeriodCase{0x7B, 1, 948155}));

TEST_F(PitchTest, NotesThatCannotBePlayedHaveNoPeriod) {
  for (std::uint8_t semitone = 12; semitone < 16; ++semitone) {
    EXPECT_FALSE(notePeriod(static_cast<std::uint8_t>(0x40 | semitone), 0)) << "semitone " << int{semitone};
  }
  song.C2SpdTable[3] = 0;
  EXPECT_FALSE(notePeriod(0x40, 3)) << "C2SPD 0";
  EXPECT_FALSE(notePeriod(0x40, kInstrumentSlots)) << "no C2SPD entry";
  EXPECT_TRUE(notePeriod(0x40, kInstrumentSlots - 1));
}

TEST_F(PitchTest, VolumeLevelEqualsVolumeAtFullGlobalVolume) {
  for (std::uint8_t v : {0, 1, 33, 63, 64}) EXPECT_EQ(volumeLevel(v), v);
}

struct StepCase {
  std::uint32_t period;
  std::uint16_t mixRate;
  std::uint32_t integer;
  std::uint32_t remainder;  // of the whole-hertz rate, over mixRate
};

TEST(VoiceStep, IsTheRateInWholeHertzOverTheMixRate) {
  const StepCase cases[] = {
      {428, 22222, 1, 11230},                             // 14317456 / 428 = 33452 Hz
      {1712, 22222, 0, 8363},                             // C-4: 8363 Hz, below one byte per frame
      {0, 22222, 644, 6488},                              // period 0 counts as 14317456 Hz
      {1, 11111, 1288, 6488}, {0xFFFFFFFF, 22222, 0, 0},  // too low to sound
      {214, 43478, 1, 23426},
  };
  for (const StepCase& c : cases) {
    const sound::Step step = sound::stepForPeriod(c.period, c.mixRate);
    EXPECT_EQ(step.integer, c.integer) << "period " << c.period;
    EXPECT_EQ(step.fraction, static_cast<std::uint32_t>((std::uint64_t{c.remainder} << 32) / c.mixRate))
        << "period " << c.period;
  }
}

TEST_F(PitchTest, ComputeStepWritesTheChannelsStepAtTheMixRate) {
  sound::deviceState.mixRate = 22222;
  sound::computeStep(7, 428);
  EXPECT_EQ(voices.stepInteger[7], 1u);
  EXPECT_EQ(voices.stepFraction[7], static_cast<std::uint32_t>((std::uint64_t{11230} << 32) / 22222));
  EXPECT_EQ(voices.stepInteger[6], 0u) << "other channels untouched";
  // Without a device, a retune is a new step as on the Sound Blaster family.
  chooseDevice(DEVICE_NONE);
  device().setPeriod(7, 0);
  EXPECT_EQ(voices.stepInteger[7], 644u);
}

}  // namespace
}  // namespace vorkel::player
