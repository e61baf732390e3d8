// The commands: what each does at row time and on every effect pass, their
// parameter memories, and the limits of their arithmetic.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "player/effects.h"
#include "player/pitch.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {
namespace {

using s3m::command;
using s3m::note;
using s3m::withCommand;

class EffectsTest : public PlayerTest {
 protected:
  // Row 0 starts C-4 (period 1712) on channel 0 at `volume` with the command;
  // more cells may follow on later rows.
  void playNoteWith(char letter, std::uint8_t param, std::uint8_t speed = 6, std::uint8_t volume = 40,
                    std::initializer_list<std::pair<int, s3m::Cell>> later = {}) {
    s3m::Pattern p = patternOf(later);
    p.rows[0].insert(p.rows[0].begin(), withCommand(note(0, 0x40, 1, volume), letter, param));
    s3m::Module m = moduleOf({p});
    m.initialSpeed = speed;
    play(m);
  }
  // The value seen after each of the next n passes.
  template <typename F>
  auto afterPasses(int n, F observe) {
    std::vector<decltype(observe())> seen;
    for (int i = 0; i < n; ++i) {
      ticks(1);
      seen.push_back(observe());
    }
    return seen;
  }
  static int volume0() { return channels[0].volume; }
  static std::uint32_t period0() { return channels[0].period; }
  // The period the voice is tuned to, found from its step (between 100 and
  // 4000, neighbouring periods give different whole-hertz rates).
  static std::uint32_t soundingPeriod(int c = 0) {
    for (std::uint32_t p = 100; p < 4000; ++p) {
      if (stepOf(p) == voiceStep(c)) return p;
    }
    return 0;
  }
};

// --- Volume slide ---

struct SlideCase {
  char letter;
  std::uint8_t param;
  std::uint8_t speed;
  std::uint8_t start;
  int atRowTime;
  std::vector<int> passes;
};

TEST_F(EffectsTest, VolumeSlidesNormalAndFine) {
  const SlideCase cases[] = {
      {'D', 0x04, 6, 40, 40, {40, 36, 32, 28, 24, 20}},
      {'D', 0x40, 6, 40, 40, {40, 44, 48, 52, 56, 60}},
      {'D', 0xF2, 6, 40, 40, {40, 38, 38, 38, 38, 38}},  // fine down, once
      {'D', 0x12, 6, 40, 40, {40, 41, 41, 41, 41, 41}},  // two nibbles: fine up, once
      {'D', 0xE3, 6, 40, 40, {40, 54, 54, 54, 54, 54}},  // below F1h: fine up by the high nibble
      {'D', 0x0F, 3, 64, 49, {49, 34, 19}},              // also 15 down at row time
      {'D', 0xF0, 6, 40, 40, {40, 55, 64, 64, 64, 64}},  // up by 15, limited to 64
      {'D', 0x08, 6, 20, 20, {20, 12, 4, 0, 0, 0}},      // limited to 0
      {'K', 0x04, 3, 40, 40, {40, 36, 32}},
      {'L', 0x04, 3, 40, 40, {40, 36, 32}},
  };
  for (const SlideCase& c : cases) {
    SetUp();
    playNoteWith(c.letter, c.param, c.speed, c.start);
    EXPECT_EQ(volume0(), c.atRowTime) << c.letter << std::hex << int{c.param};
    EXPECT_EQ(afterPasses(c.speed, volume0), c.passes) << c.letter << std::hex << int{c.param};
  }
}

TEST_F(EffectsTest, VolumeSlideMemoryIsSharedByDKAndLButNotOthers) {
  // D05, then K00 (takes 05), then a J with its own parameter, then L00.
  playNoteWith('D', 0x05, 2, 60, {{1, command(0, 'K', 0x00)}, {2, command(0, 'J', 0x21)}, {3, command(0, 'L', 0x00)}});
  ticks(2);
  EXPECT_EQ(volume0(), 55);
  ticks(2);
  EXPECT_EQ(volume0(), 50);
  ticks(2);
  EXPECT_EQ(volume0(), 50);
  ticks(2);
  EXPECT_EQ(volume0(), 45);
}

TEST_F(EffectsTest, AFineSlideEndsKAndLForTheRestOfTheRow) {
  // K with a fine slide: no vibrato follows, so the voice is never detuned.
  playNoteWith('H', 0x88, 6, 40, {{1, command(0, 'K', 0xF1)}});
  ticks(6);
  ASSERT_NE(channels[0].vibratoFlags & player::VIBRATO_DETUNED, 0);
  const std::uint8_t position = channels[0].vibratoPosition;
  ticks(5);  // all of row 1 but its last pass, which would read row 2
  EXPECT_EQ(volume0(), 39);
  EXPECT_EQ(channels[0].vibratoPosition, position) << "the vibrato did not move";
}

// --- Portamento down and up ---

struct PortaCase {
  char letter;
  std::uint8_t param;
  std::vector<std::uint32_t> periods;  // after each of 6 passes
};

TEST_F(EffectsTest, PortamentoNormalFineAndExtraFine) {
  const PortaCase cases[] = {
      {'E', 0xF3, {1712, 1724, 1724, 1724, 1724, 1724}}, {'E', 0xE3, {1712, 1715, 1715, 1715, 1715, 1715}},
      {'E', 0x03, {1712, 1724, 1736, 1748, 1760, 1772}}, {'F', 0xF3, {1712, 1700, 1700, 1700, 1700, 1700}},
      {'F', 0xE3, {1712, 1709, 1709, 1709, 1709, 1709}}, {'F', 0x10, {1712, 1648, 1584, 1520, 1456, 1392}},
  };
  for (const PortaCase& c : cases) {
    SetUp();
    playNoteWith(c.letter, c.param);
    EXPECT_EQ(afterPasses(6, period0), c.periods) << c.letter << std::hex << int{c.param};
    EXPECT_EQ(voiceStep(0), stepOf(c.periods.back())) << "the voice is retuned";
  }
}

TEST_F(EffectsTest, PortamentoUpToZeroStopsTheVoiceAndKeepsThePeriod) {
  // F01 takes 4 a pass, F02 8; the period starts small enough to run out.
  s3m::Module m = moduleOf({patternOf({{0, withCommand(note(0, 0x70, 1), 'F', 0x01)}})});
  m.samples[0].c2spd = 65535;  // C-7: period 1712/8 * 8363/65535 = 27
  play(m);
  ASSERT_EQ(period0(), 27u);
  EXPECT_EQ(afterPasses(6, period0), (std::vector<std::uint32_t>{27, 23, 19, 15, 11, 7}));
  EXPECT_EQ(voices.voiceActive[0], 1);
  SetUp();
  m.patterns[0].rows[0][0].param = 0x02;
  play(m);
  EXPECT_EQ(afterPasses(6, period0), (std::vector<std::uint32_t>{27, 19, 11, 3, 3, 3}));
  EXPECT_EQ(voices.voiceActive[0], 0);
}

TEST_F(EffectsTest, PortamentoDownStopsTheVoiceWhenThePeriodWouldOverflow) {
  playNoteWith('E', 0x01);
  channels[0].period = std::numeric_limits<std::uint32_t>::max() - 5;
  ticks(2);
  EXPECT_EQ(period0(), std::numeric_limits<std::uint32_t>::max() - 1);
  EXPECT_EQ(voices.voiceActive[0], 1);
  ticks(1);
  EXPECT_EQ(period0(), std::numeric_limits<std::uint32_t>::max() - 1);
  EXPECT_EQ(voices.voiceActive[0], 0);
}

TEST_F(EffectsTest, PortamentoReadsTheLastParameterOfAnyCommand) {
  playNoteWith('J', 0x05, 2, 40, {{1, command(0, 'E', 0x00)}});
  ticks(4);
  EXPECT_EQ(period0(), 1712u + 0x05 * 4);
}

// --- Tone portamento ---

TEST_F(EffectsTest, TonePortamentoStopsAtItsTarget) {
  struct Case {
    std::uint8_t from, to, speed;
    std::vector<std::uint32_t> periods;
  };
  const Case cases[] = {
      {0x40, 0x41, 0x10, {1648, 1616, 1616, 1616, 1616, 1616}},  // up in pitch, acts on the first pass
      {0x41, 0x40, 0x10, {1680, 1712, 1712, 1712, 1712, 1712}},  // down in pitch
      {0x40, 0x40, 0x10, {1712, 1712, 1712, 1712, 1712, 1712}},
      {0x50, 0x3B, 0x40, {1112, 1368, 1624, 1814, 1814, 1814}},
  };
  for (const Case& c : cases) {
    SetUp();
    s3m::Module m = moduleOf({patternOf({{0, note(0, c.from, 1)}, {1, withCommand(note(0, c.to, 0), 'G', c.speed)}})});
    play(m);
    ticks(6);
    EXPECT_EQ(afterPasses(6, period0), c.periods) << std::hex << int{c.from} << " to " << int{c.to};
    EXPECT_EQ(voiceStep(0), stepOf(c.periods.back()));
  }
}

TEST_F(EffectsTest, TonePortamentoRemembersItsSpeedAndLGlidesAfterItsSlide) {
  s3m::Module m = moduleOf({patternOf({{0, note(0, 0x40, 1, 40)},
                                       {1, withCommand(note(0, 0x30, 0), 'G', 0x20)},
                                       {2, command(0, 'G', 0x00)},
                                       {3, command(0, 'L', 0x02)}})});
  m.initialSpeed = 2;
  play(m);
  ticks(2);
  EXPECT_EQ(afterPasses(2, period0), (std::vector<std::uint32_t>{1712 + 128, 1712 + 256}));
  EXPECT_EQ(afterPasses(2, period0), (std::vector<std::uint32_t>{1712 + 384, 1712 + 512}));
  // L: nothing on the first pass, then the slide and the glide.
  EXPECT_EQ(afterPasses(2, period0), (std::vector<std::uint32_t>{1712 + 512, 1712 + 640}));
  EXPECT_EQ(volume0(), 38);
}

// --- Vibrato ---

TEST_F(EffectsTest, VibratoDetunesWithoutChangingThePeriod) {
  playNoteWith('H', 0x48, 5);
  const auto sounding = afterPasses(4, [] { return soundingPeriod(); });
  // Entries 4, 8, 12 of the sine: 49, 91, 118, times 8, over 16.
  EXPECT_EQ(sounding, (std::vector<std::uint32_t>{1712, 1712 + 24, 1712 + 45, 1712 + 59}));
  EXPECT_EQ(period0(), 1712u);
  EXPECT_EQ(channels[0].vibratoPosition, 12);
}

TEST_F(EffectsTest, VibratoOffsetsRoundTowardsMinusInfinity) {
  playNoteWith('H', 0xFF, 4);
  channels[0].vibratoPosition = 48 - 15;  // the next step lands on -128
  ticks(2);
  EXPECT_EQ(soundingPeriod(), 1712u - 120) << "-128 * 15 / 16";
  channels[0].vibratoPosition = 49 - 15 + 64;  // -127 * 15 = -1905, / 16 = -119.06
  ticks(1);
  EXPECT_EQ(soundingPeriod(), 1712u - 120);
}

TEST_F(EffectsTest, VibratoMemoryKeepsSpeedAndDepthApart) {
  struct Case {
    std::uint8_t first, second, memory;
  };
  const Case cases[] = {
      {0x40, 0x01, 0x41}, {0x48, 0x05, 0x45}, {0x48, 0x30, 0x38}, {0x48, 0x00, 0x48}, {0x48, 0x23, 0x23}};
  for (const Case& c : cases) {
    SetUp();
    playNoteWith('H', c.first, 1, 40, {{1, command(0, 'H', c.second)}});
    ticks(1);
    EXPECT_EQ(channels[0].vibratoMemory, c.memory) << std::hex << int{c.first} << " then " << int{c.second};
  }
}

TEST_F(EffectsTest, VibratoRunsOnAcrossRowsAndIsUndoneByARowWithoutIt) {
  playNoteWith('H', 0x44, 3, 40, {{1, command(0, 'K', 0x00)}, {2, command(0, 'J', 0x00)}});
  ticks(3);
  EXPECT_EQ(channels[0].vibratoPosition, 8);
  ticks(2);
  EXPECT_EQ(channels[0].vibratoPosition, 12) << "K continues where H stood";
  EXPECT_EQ(soundingPeriod(), 1712u + (4 * player::VibratoSine[12] >> 4));
  // The last pass of row 1 moves on; then row 2, without vibrato, is read
  // and the voice is back on its period.
  ticks(1);
  EXPECT_EQ(voiceStep(0), stepOf(1712));
  EXPECT_EQ(channels[0].vibratoPosition, 0);
  EXPECT_EQ(channels[0].vibratoFlags, 0);
}

// --- Arpeggio ---

TEST_F(EffectsTest, ArpeggioStepsThroughTheRowsPasses) {
  playNoteWith('J', 0x37, 3);
  const auto sounding = afterPasses(3, [] { return soundingPeriod(); });
  EXPECT_EQ(sounding, (std::vector<std::uint32_t>{1712 * 55109 / 65536, 1712 * 43740 / 65536, 1712}));
  EXPECT_EQ(period0(), 1712u);
}

TEST_F(EffectsTest, ArpeggioKeepsThePitchOfTheRowsLastPass) {
  playNoteWith('J', 0xC0, 4);  // the row ends on step 1, an octave up
  ticks(4);
  EXPECT_EQ(voiceStep(0), stepOf(856));
  ticks(1);
  EXPECT_EQ(voiceStep(0), stepOf(856)) << "nothing restores it";
}

TEST_F(EffectsTest, ArpeggioWithZeroMemoryIsOneBelowThePeriod) {
  playNoteWith('J', 0x00, 3);
  EXPECT_EQ(afterPasses(2, [] { return soundingPeriod(); }), (std::vector<std::uint32_t>{1711, 1711}));
}

// --- Sample offset ---

TEST_F(EffectsTest, SampleOffsetSetsThePositionInPagesOf256) {
  for (std::uint8_t x : {0x00, 0x03, 0xFF}) {
    SetUp();
    playNoteWith('O', x);
    EXPECT_EQ(voices.samplePosition[0], x * 256u);
  }
  SetUp();
  playNoteWith('O', 0x02, 6, 40, {{1, command(0, 'O', 0x00)}});
  voices.positionFraction[0] = 123;
  ticks(6);
  EXPECT_EQ(voices.samplePosition[0], 0u) << "O00 sets 0, not the memory";
  EXPECT_EQ(voices.positionFraction[0], 123u) << "the fraction is left";
}

// --- Retrigger ---

TEST_F(EffectsTest, RetriggerRestartsEveryLowNibblePassesWithItsVolumeChange) {
  playNoteWith('Q', 0x32, 6);
  std::vector<int> restarts, volumes;
  for (int pass = 1; pass <= 6; ++pass) {
    voices.samplePosition[0] = 999;
    voices.voiceActive[0] = 0;
    ticks(1);
    if (voices.samplePosition[0] == 0) {
      restarts.push_back(pass);
      EXPECT_EQ(voices.voiceActive[0], 1);
    }
    volumes.push_back(volume0());
  }
  EXPECT_EQ(restarts, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(volumes, (std::vector<int>{40, 36, 36, 32, 32, 28}));
}

TEST_F(EffectsTest, RetriggerVolumeChanges) {
  // Volume after one retrigger from 40 and from 63, by the high nibble.
  const int from40[16] = {40, 39, 38, 36, 32, 24, 26, 20, 40, 41, 42, 44, 48, 56, 60, 64};
  const int from63[16] = {63, 62, 61, 59, 55, 47, 42, 31, 63, 64, 64, 64, 64, 64, 64, 64};
  const int from3[16] = {3, 2, 1, 0, 0, 0, 2, 1, 3, 4, 5, 7, 11, 19, 4, 6};
  for (int hi = 0; hi < 16; ++hi) {
    for (auto [start, expected] : {std::pair{40, from40[hi]}, std::pair{63, from63[hi]}, std::pair{3, from3[hi]}}) {
      SetUp();
      playNoteWith('Q', static_cast<std::uint8_t>(hi << 4 | 1), 2, static_cast<std::uint8_t>(start));
      ticks(1);
      EXPECT_EQ(volume0(), expected) << "Q" << std::hex << hi << "1 from " << std::dec << start;
    }
  }
}

TEST_F(EffectsTest, RetriggerAtRowTimeRestartsWithoutPendingNote) {
  s3m::Module m = moduleOf({patternOf({{0, note(0, 0x40, 1)}, {1, command(0, 'Q', 0x03)}})});
  play(m);
  voices.samplePosition[0] = 400;
  voices.positionFraction[0] = 400;
  channels[0].pendingFlags = 0;
  ticks(6);
  EXPECT_EQ(voices.samplePosition[0], 0u);
  EXPECT_EQ(voices.positionFraction[0], 0u);
  EXPECT_EQ(channels[0].pendingFlags, 0);
  EXPECT_EQ(channels[0].retrigCountdown, 3);
}

TEST_F(EffectsTest, RetriggerWithLowNibbleZeroWaits256Passes) {
  playNoteWith('Q', 0x90, 6);
  ticks(1);
  EXPECT_EQ(channels[0].retrigCountdown, 255);
  EXPECT_EQ(volume0(), 40);
}

// --- S: note cut, note delay, pattern delay ---

TEST_F(EffectsTest, NoteCutComesOnThePassItNames) {
  struct Case {
    std::uint8_t param;
    int cutPass;
  };
  for (const Case& c : {Case{0xC3, 3}, Case{0xC0, 1}, Case{0xC1, 1}, Case{0xC6, 6}, Case{0xC7, 0}}) {
    SetUp();
    playNoteWith('S', c.param);
    int cut = 0;
    for (int pass = 1; pass <= 6 && cut == 0; ++pass) {
      ticks(1);
      if (voices.voiceActive[0] == 0) cut = pass;
    }
    EXPECT_EQ(cut, c.cutPass) << "S" << std::hex << int{c.param};
  }
}

TEST_F(EffectsTest, NoteDelayStartsTheNoteOnThePassItNames) {
  playNoteWith('S', 0xD2);
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(channels[0].pendingFlags, 0) << "the UltraSound is told nothing at the row";
  ticks(1);
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(channels[0].effectMemory, 0xD1);
  ticks(1);
  EXPECT_EQ(voices.voiceActive[0], 1);
  EXPECT_EQ(channels[0].effect, 0);
}

TEST_F(EffectsTest, CountingDownInMemoryFeedsLaterCommands) {
  // SD3 leaves D1h in the memory; a J00 on the next row plays it.
  playNoteWith('S', 0xD3, 6, 40, {{1, command(0, 'J', 0x00)}});
  ticks(6);
  EXPECT_EQ(channels[0].effectMemory, 0xD1);
  ticks(1);
  EXPECT_EQ(voiceStep(0), stepOf(1712 * player::ArpeggioFactors[0xD] / 65536));
}

// --- Handlers of commands that are not carried out ---

TEST_F(EffectsTest, CommandsThatAreNotCarriedOutStayInEffectAndDoNothing) {
  for (char letter : {'I', 'M', 'N', 'P', 'R', 'U', 'V', 'W', 'X', 'Y', 'Z'}) {
    SetUp();
    playNoteWith(letter, 0x37, 3);
    const std::uint32_t position = voices.samplePosition[0];
    ticks(2);
    EXPECT_EQ(channels[0].effect, s3m::commandNumber(letter)) << letter;
    EXPECT_EQ(channels[0].effectMemory, 0x37) << letter;
    EXPECT_EQ(volume0(), 40) << letter;
    EXPECT_EQ(voiceStep(0), stepOf(1712)) << letter;
    EXPECT_EQ(voices.samplePosition[0], position) << letter;
  }
}

}  // namespace
}  // namespace vorkel::testing
