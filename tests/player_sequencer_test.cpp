// The sequencer: ticks and effect passes, the cells of a row, and the song
// position through patterns, order lists, breaks, jumps and loops.
#include <gtest/gtest.h>

#include <string>

#include "player/loader.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {
namespace {

using player::PENDING_CUT;
using player::PENDING_NOTE;
using player::PENDING_VOLUME;
using s3m::command;
using s3m::note;
using s3m::withCommand;

// Rows that say where they are: channel 31 gets the row number as its
// volume and channel 30 the pattern number, so the order in which rows are
// read can be seen in ChannelState.
s3m::Pattern markedPattern(int number, std::initializer_list<std::pair<int, s3m::Cell>> cells = {}) {
  // The markers go in after the caller's cells. Since a later cell for a channel wins, they hold
  // even if the caller uses channels 30 or 31. Row numbers end at 63, under the volume limit of
  // 64, so they come back unclipped.
  s3m::Pattern p = patternOf(cells);
  for (int r = 0; r < 64; ++r) {
    p.rows[r].push_back(s3m::volume(31, static_cast<std::uint8_t>(r)));
    p.rows[r].push_back(s3m::volume(30, static_cast<std::uint8_t>(number)));
  }
  return p;
}

// The helpers read the player's state through the two marker channels, so tests that use lastRow()
// or rowsRead() must build their patterns with markedPattern().
class SequencerTest : public PlayerTest {
 protected:
  // "pattern:row" of the row read last.
  static std::string lastRow() {
    return std::to_string(channels[30].volume) + ":" + std::to_string(channels[31].volume);
  }
  // Plays at speed 1 and lists the rows as they are read, starting with the
  // one PLAYER_START reads.
  std::vector<std::string> rowsRead(const s3m::Module& m, int count) {
    // At speed 1 a row lasts one tick, so each ticks(1) reads exactly one new row and the result's
    // index is the number of rows read before it. A pattern delay would break this, as the same
    // position would then be listed more than once.
    s3m::Module fast = m;
    fast.initialSpeed = 1;
    play(fast);
    std::vector<std::string> rows{lastRow()};
    while (static_cast<int>(rows.size()) < count) {
      ticks(1);
      rows.push_back(lastRow());
    }
    return rows;
  }
  // Ticks until a row is read; the number of ticks that took.
  int ticksUntilNextRow(int limit = 1000) {
    // Called right after a row was read, this measures that row's length, because the tick that
    // reads the next row is counted too. The limit turns a song that stands still into -1 instead
    // of an endless loop.
    for (int n = 1; n <= limit; ++n) {
      ticks(1);
      if (rowWasRead()) return n;
    }
    return -1;
  }
};

TEST_F(SequencerTest, ARowGetsSpeedEffectPassesOfWhichTheFirstDoesNotSlide) {
  // D04 slides on every pass but the first, so the passes show in the volume.
  struct Case {
    std::uint8_t speed;
    std::vector<int> volumes;  // after each pass of row 0
  };
  // At speed 6 the volume falls by 4 on five of the six passes, 40 - 5 * 4 = 20. At speed 1 the
  // single pass is the first one, so nothing slides at all.
  const Case cases[] = {{6, {40, 36, 32, 28, 24, 20}}, {3, {40, 36, 32}}, {1, {40}}};
  for (const Case& c : cases) {
    // gtest calls SetUp once per test, so the loop calls it again to start each speed afresh.
    SetUp();
    s3m::Module m = moduleOf({patternOf({{0, withCommand(note(0, 0x40, 1, 40), 'D', 0x04)}})});
    m.initialSpeed = c.speed;
    play(m);
    std::vector<int> seen;
    for (std::size_t pass = 0; pass < c.volumes.size(); ++pass) {
      ticks(1);
      seen.push_back(channels[0].volume);
      // The tick of a row's last pass also reads the next row. Row 1 is empty here, so the volume
      // seen after that tick is still the result of row 0's slide.
      EXPECT_EQ(rowWasRead(), pass + 1 == c.volumes.size()) << "speed " << int{c.speed} << " pass " << pass;
    }
    EXPECT_EQ(seen, c.volumes) << "speed " << int{c.speed};
  }
}

TEST_F(SequencerTest, ANoteStartsTheVoiceWithTheInstrumentsSample) {
  // Cells number instruments from 1 and ChannelState from 0, so instrument 2 appears as index 1
  // below. Note 49h is octave 4, semitone 9, with period 1016.
  s3m::Module m = moduleOf({patternOf({{0, note(2, 0x49, 2)}})});
  play(m);
  EXPECT_EQ(voices.voiceActive[2], 1);
  EXPECT_EQ(channels[2].instrument, 1);
  EXPECT_EQ(channels[2].period, 1016u);
  EXPECT_EQ(channels[2].portaTarget, 1016u);
  EXPECT_EQ(channels[2].volume, 40) << "the instrument's default volume";
  // No tick has run yet, so these are the bits that reading the row itself sets.
  EXPECT_EQ(channels[2].pendingFlags, PENDING_NOTE | PENDING_VOLUME);
  EXPECT_EQ(voices.sampleLength[2], 2000u);
  EXPECT_EQ(voices.loopEnd[2], 0u);
  EXPECT_EQ(voiceStep(2), stepOf(1016));
  // The sample pointer has to fall inside the loaded module image, behind its first byte: the
  // voice plays from the module's own memory.
  EXPECT_GT(voices.sampleData[2], moduleAddress);
  EXPECT_LT(voices.sampleData[2], moduleAddress + moduleLength);
}

TEST_F(SequencerTest, AnInstrumentWithoutANoteSwitchesTheSampleWithoutRestarting) {
  // Row 1 names instrument 3 without a note. Its default volume 30 and length 3000 differ from
  // those of the sample already playing, so the switch can be told from no change.
  s3m::Module m = moduleOf({patternOf({{0, note(0, 0x40, 1)}, {1, note(0, s3m::NOTE_NONE, 3)}})});
  play(m);
  const auto firstSample = voices.sampleData[0];
  voices.samplePosition[0] = 500;  // as if the mixer had played on
  // Cleared by hand, so that the check after row 1 sees just the bits that row 1 sets. The six
  // ticks that follow are one row at the default speed.
  channels[0].pendingFlags = 0;
  ticks(6);
  EXPECT_EQ(channels[0].instrument, 2);
  EXPECT_EQ(channels[0].volume, 30);
  EXPECT_EQ(channels[0].period, 1712u) << "no period change";
  EXPECT_EQ(voices.samplePosition[0], 500u) << "no restart";
  EXPECT_EQ(voices.voiceActive[0], 1);
  EXPECT_NE(voices.sampleData[0], firstSample);
  EXPECT_EQ(voices.sampleLength[0], 3000u);
  EXPECT_EQ(channels[0].pendingFlags, PENDING_VOLUME);
}

TEST_F(SequencerTest, NoteOffStopsTheVoiceAndIgnoresTheInstrument) {
  // The note-off carries instrument 3, whose default volume is 30. Were the instrument taken,
  // index 2 and volume 30 would show after row 1 instead of index 0 and the 50 left by instrument
  // 1. Row 2 then proves that an explicit volume is still obeyed beside a note-off.
  s3m::Cell off = note(0, s3m::NOTE_OFF, 3);
  s3m::Module m = moduleOf({patternOf({{0, note(0, 0x40, 1)}, {1, off}, {2, s3m::withVolume(off, 12)}})});
  play(m);
  channels[0].pendingFlags = 0;
  ticks(6);
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(channels[0].pendingFlags, PENDING_CUT) << "no PENDING_VOLUME without a volume";
  EXPECT_EQ(channels[0].instrument, 0);
  EXPECT_EQ(channels[0].volume, 50);
  ticks(6);
  EXPECT_EQ(channels[0].volume, 12);
  EXPECT_EQ(channels[0].pendingFlags, PENDING_CUT | PENDING_VOLUME);
}

TEST_F(SequencerTest, AVolumeInTheCellOverridesTheInstrumentsDefault) {
  play(moduleOf({patternOf({{0, note(0, 0x40, 1, 20)}, {0, note(1, 0x40, 1, 99)}})}));
  EXPECT_EQ(channels[0].volume, 20);
  EXPECT_EQ(channels[1].volume, 64) << "limited to 64";
}

TEST_F(SequencerTest, ANoteUnderTonePortamentoOnlySetsTheTarget) {
  // The six ticks below end with row 1 being read, before any effect pass of that row. The period
  // therefore still has its old value 1712, and the new note shows in portaTarget alone.
  play(moduleOf({patternOf({{0, note(0, 0x40, 1)}, {1, withCommand(note(0, 0x41, 0), 'G', 0)}})}));
  voices.samplePosition[0] = 300;
  channels[0].pendingFlags = 0;
  ticks(6);
  EXPECT_EQ(channels[0].period, 1712u);
  EXPECT_EQ(channels[0].portaTarget, 1616u);
  EXPECT_EQ(voices.samplePosition[0], 300u);
  // The volume bit is set although the cell names neither an instrument nor a volume; what matters
  // is that PENDING_NOTE is missing.
  EXPECT_EQ(channels[0].pendingFlags, PENDING_VOLUME) << "no restart";
}

TEST_F(SequencerTest, ALaterCellForTheSameChannelOverridesAnEarlierOne) {
  // Both cells are decoded in the order they are stored. The second one, an octave higher, halves
  // the period from 1712 to 856 and leaves its own instrument and volume behind.
  play(moduleOf({patternOf({{0, note(0, 0x40, 1)}, {0, note(0, 0x50, 2, 7)}})}));
  EXPECT_EQ(channels[0].period, 856u);
  EXPECT_EQ(channels[0].instrument, 1);
  EXPECT_EQ(channels[0].volume, 7);
}

TEST_F(SequencerTest, NotesThatCannotBePlayedAreSkipped) {
  // Instrument 4 of 3; semitone 12; an instrument with C2SPD 0. Beside
  // them, a bare note on a fresh channel, which takes instrument index 0.
  s3m::Module m = moduleOf(
      {patternOf({{0, note(0, 0x40, 4)}, {0, note(1, 0x4C, 1)}, {0, note(2, 0x40, 3)}, {0, note(3, 0x40, 0)}})});
  // Sample 2 belongs to instrument 3, the one channel 2 asks for. With C2SPD 0 no period can be
  // computed, so that note ends like the one with semitone 12.
  m.samples[2].c2spd = 0;
  // A default volume of 5 on index 0 makes a wrongly applied default visible: the bare note on
  // channel 3 must keep volume 0.
  m.samples.front().volume = 5;
  play(m);
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(channels[0].instrument, 0) << "an unusable number is not taken";
  // A note without a period acts as a cell naming only the instrument.
  EXPECT_EQ(channels[1].pendingFlags, PENDING_VOLUME);
  EXPECT_EQ(channels[1].period, 0u);
  EXPECT_EQ(channels[2].pendingFlags, PENDING_VOLUME);
  EXPECT_EQ(channels[2].period, 0u);
  // Instrument index 0 is usable here: a bare note takes it.
  EXPECT_EQ(channels[3].period, 1712u);
  EXPECT_EQ(channels[3].volume, 0) << "no instrument named: no default volume";
}

TEST_F(SequencerTest, CommandsBeyondZDoNothing) {
  // A to Z are commands 1 to 26, so 27 is the first value past the letters and 255 the last a byte
  // can hold. Row 0 puts 37h into the effect memory; if row 1's 55h replaced it, the ignored
  // command would have left a trace.
  s3m::Module m = moduleOf({patternOf({{0, command(0, 'J', 0x37)},
                                       {1, command(0, std::uint8_t{27}, 0x55)},
                                       {1, command(1, std::uint8_t{255}, 0x00)}})});
  play(m);
  ticks(6);
  EXPECT_EQ(channels[0].effect, 0);
  EXPECT_EQ(channels[0].effectMemory, 0x37);
  EXPECT_EQ(channels[1].effect, 0);
}

TEST_F(SequencerTest, DisabledChannelsAndThoseBeyondTheCountGetNoEffectPass) {
  s3m::Module m = moduleOf({patternOf({{0, withCommand(note(0, 0x40, 1, 40), 'D', 0x04)},
                                       {0, withCommand(note(1, 0x40, 1, 40), 'D', 0x04)},
                                       {0, withCommand(note(5, 0x40, 1, 40), 'D', 0x04)}})},
                           {}, 2);
  // Bit 7 of a channel setting disables the channel. Channel 1 is below the count of 2 but
  // disabled, while channel 5 is beyond the count, so the two reasons for getting no pass are
  // tested apart.
  m.channelSettings[1] |= 0x80;
  play(m);
  // Three passes slide twice, 40 - 4 - 4 = 32, because the first pass does not slide.
  ticks(3);
  EXPECT_EQ(channels[0].volume, 32);
  EXPECT_EQ(channels[1].volume, 40) << "disabled";
  EXPECT_EQ(channels[5].volume, 40) << "at or above channelCount";
  EXPECT_EQ(voices.voiceActive[5], 1) << "but its cells are decoded";
}

TEST_F(SequencerTest, PatternsFollowTheOrderListAndTheSongGoesRound) {
  const s3m::Module m = moduleOf({markedPattern(0), markedPattern(1)}, {0, 254, 1, 255});
  // Two patterns of 64 rows make 128 rows, and one more shows where the song goes after the last
  // order entry.
  const auto rows = rowsRead(m, 129);
  EXPECT_EQ(rows[0], "0:0");
  EXPECT_EQ(rows[63], "0:63");
  EXPECT_EQ(rows[64], "1:0") << "254 is skipped";
  EXPECT_EQ(rows[127], "1:63");
  EXPECT_EQ(rows[128], "0:0") << "after the end marker the song starts again";
}

TEST_F(SequencerTest, AnOrderListWithoutEndMarkerGoesRoundAtItsEnd) {
  // The patterns stand in reverse order, so going round to entry 0 reads pattern 1 and cannot be
  // mistaken for starting at pattern 0.
  s3m::Module m = moduleOf({markedPattern(0), markedPattern(1)}, {1, 0});
  const auto rows = rowsRead(m, 129);
  EXPECT_EQ(rows[0], "1:0");
  EXPECT_EQ(rows[64], "0:0");
  EXPECT_EQ(rows[128], "1:0");
}

TEST_F(SequencerTest, PatternBreakGoesToRowZeroOfTheNextEntry) {
  std::vector<s3m::Pattern> patterns;
  for (int p = 0; p < 6; ++p) patterns.push_back(markedPattern(p));
  patterns[4] = markedPattern(4, {{10, command(0, 'C', 0x20)}});
  s3m::Module m = moduleOf(patterns, {0, 1, 2, 3, 4, 5, 255});
  play(m);
  player::PlayerArgs at;
  at.orderIndex = 4;
  ASSERT_FALSE(player::PlayerCall(player::PLAYER_SET_POSITION, at).failed);
  // The new speed counts from the next row on. Row 0 was read with six ticks to go, and the
  // position set above also waits for that row to end, which is why six ticks are needed to reach
  // 4:0.
  song.speed = 1;
  ticks(6);  // the rest of row 0 of pattern 0
  EXPECT_EQ(lastRow(), "4:0");
  ticks(10);
  EXPECT_EQ(lastRow(), "4:10");
  ticks(1);
  EXPECT_EQ(lastRow(), "5:0") << "the parameter's row is not used";
}

TEST_F(SequencerTest, JumpAndBreakOnOneRowGoToTheJumpsEntry) {
  // A break alone would go on at entry 1, pattern 1. The jump decides the entry, and since entry 2
  // is skipped, pattern 2 is read from entry 3 and nextOrder ends at 4.
  s3m::Module m = moduleOf({markedPattern(0, {{3, command(0, 'B', 2)}, {3, command(1, 'C', 0)}}), markedPattern(1),
                            markedPattern(2)},
                           {0, 1, 254, 2, 255});
  const auto rows = rowsRead(m, 6);
  EXPECT_EQ(rows[3], "0:3");
  EXPECT_EQ(rows[4], "2:0") << "entry 2 is 254: the next pattern after it";
  EXPECT_EQ(song.nextOrder, 4u);
}

TEST_F(SequencerTest, AJumpBeyondTheOrderListStartsTheSongAgain) {
  // Entry 0 holds pattern 1, so the three outcomes differ: an ignored jump would read 1:3, moving
  // on to the next entry 0:0, and a restart 1:0.
  s3m::Module m = moduleOf({markedPattern(0), markedPattern(1, {{2, command(0, 'B', 200)}})}, {1, 0, 255});
  const auto rows = rowsRead(m, 5);
  EXPECT_EQ(rows[2], "1:2");
  EXPECT_EQ(rows[3], "1:0");
}

TEST_F(SequencerTest, PatternLoopPlaysItsBodyOneMoreTimeThanItsCount) {
  s3m::Module m = moduleOf({markedPattern(0, {{8, command(0, 'S', 0xB0)}, {11, command(0, 'S', 0xB2)}})});
  // Rows 0 to 11 are 12 rows, SB2 repeats rows 8 to 11 twice for 8 more, and two further rows show
  // that the loop is over: 22 in all.
  const auto rows = rowsRead(m, 22);
  const std::vector<std::string> expected = {"0:0", "0:1", "0:2",  "0:3",  "0:4",  "0:5", "0:6",  "0:7",
                                             "0:8", "0:9", "0:10", "0:11", "0:8",  "0:9", "0:10", "0:11",
                                             "0:8", "0:9", "0:10", "0:11", "0:12", "0:13"};
  EXPECT_EQ(rows, expected);
}

TEST_F(SequencerTest, APatternLoopCanReachBackIntoThePreviousPattern) {
  // SB0 on row 60 of one pattern, SB1 on row 5 of the next: the read
  // position returns to row 60's data while nextOrder stays on.
  s3m::Module m = moduleOf({markedPattern(0, {{60, command(0, 'S', 0xB0)}}),
                            markedPattern(1, {{5, command(0, 'S', 0xB1)}}), markedPattern(2)});
  // Pattern 0 fills indexes 0 to 63, so row 5 of pattern 1 is index 69. Rows 60 to 63 come again
  // at 70 to 73.
  const auto rows = rowsRead(m, 76);
  EXPECT_EQ(rows[69], "1:5");
  EXPECT_EQ(rows[70], "0:60");
  EXPECT_EQ(rows[73], "0:63");
  EXPECT_EQ(rows[74], "2:0") << "row 63 ends the pattern, and the song goes on at entry 2";
}

TEST_F(SequencerTest, PatternLoopWithoutStartDoesNothing) {
  // SB3 comes without an SB0 before it, so there is no place to return to and row 5 follows row 4.
  s3m::Module m = moduleOf({markedPattern(0, {{4, command(0, 'S', 0xB3)}})});
  const auto rows = rowsRead(m, 7);
  EXPECT_EQ(rows[5], "0:5");
}

TEST_F(SequencerTest, PatternDelayLengthensTheRow) {
  struct Case {
    std::vector<std::uint8_t> delays;  // SE parameters on row 0, one per channel
    int ticks;
  };
  // Each SEx multiplies the row's length by x + 1, so delays on several channels multiply as well:
  // 6 * 3 = 18 for SE2, 6 * 1 for SE0, and 6 * 2 * 3 = 36 for SE1 with SE2.
  const Case cases[] = {{{0xE2}, 18}, {{0xE0}, 6}, {{0xE1, 0xE2}, 36}};
  for (const Case& c : cases) {
    SetUp();
    s3m::Pattern p;
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      p.rows[0].push_back(command(static_cast<std::uint8_t>(i), 'S', c.delays[i]));
    }
    play(moduleOf({p}));
    EXPECT_EQ(ticksUntilNextRow(), c.ticks);
    EXPECT_EQ(ticksUntilNextRow(), 6) << "the next row has its own length";
  }
}

TEST_F(SequencerTest, NotesOfADelayedRowAreNotStartedAgain) {
  play(moduleOf({patternOf({{0, note(0, 0x40, 1)}, {0, command(1, 'S', 0xE3)}})}));
  voices.samplePosition[0] = 77;
  // SE3 stretches the row to 6 * 4 = 24 ticks. Stopping at 23 covers all the repeats without
  // reaching the tick that reads row 1.
  ticks(23);
  EXPECT_EQ(voices.samplePosition[0], 77u);
  EXPECT_FALSE(rowWasRead());
}

TEST_F(SequencerTest, SpeedAndTempoChangeTakeEffectOnTheRowThatSetsThem) {
  s3m::Module m = moduleOf({patternOf({{0, command(0, 'A', 3)}, {0, command(1, 'T', 0x21)}, {1, command(0, 'A', 0)}})});
  // The mix rate must be set before play(), as the row that play() reads already derives
  // samplesPerTick from it. T21 gives 33 * 2 / 5 = 13 ticks a second, rounded down, and 22222 / 13
  // gives 1709 samples.
  sound::deviceState.mixRate = 22222;
  play(m);
  EXPECT_EQ(song.speed, 3u);
  EXPECT_EQ(song.ticksPerSecond, 13u);
  EXPECT_EQ(sequencer.samplesPerTick, 22222u / 13);
  EXPECT_EQ(ticksUntilNextRow(), 3);
  EXPECT_EQ(ticksUntilNextRow(), 3) << "A00 is ignored";
}

TEST_F(SequencerTest, TempoAtOrBelow20hChangesNothing) {
  // Above 20h the rate is tempo * 2 / 5, rounded down: 7Dh is 125 and gives 50, 96h is 150 and
  // gives 60, FFh is 255 and gives 102. The first two values leave the initial 50 alone.
  const std::pair<std::uint8_t, std::uint32_t> cases[] = {{0x00, 50}, {0x20, 50}, {0x21, 13},
                                                          {0x7D, 50}, {0x96, 60}, {0xFF, 102}};
  for (const auto& [tempo, tps] : cases) {
    SetUp();
    s3m::Module m = moduleOf({patternOf({{0, command(0, 'T', tempo)}})});
    play(m);
    EXPECT_EQ(song.ticksPerSecond, tps) << "T" << std::hex << int{tempo};
  }
}

TEST_F(SequencerTest, RowTimeCommandsActFromDisabledChannels) {
  // Both commands sit in cells for channel 3 on the same row and both take effect, so they act as
  // each cell is decoded; the later cell does not cancel the earlier one's speed.
  s3m::Module m = moduleOf({markedPattern(0, {{0, command(3, 'A', 2)}, {0, command(3, 'C', 0)}}), markedPattern(1)}, {},
                           3);
  m.channelSettings[3] = 0x83;  // counted in, but disabled
  play(m);
  EXPECT_EQ(song.speed, 2u);
  EXPECT_EQ(ticksUntilNextRow(), 2);
  EXPECT_EQ(lastRow(), "1:0");
}

TEST_F(SequencerTest, ReadingARowClearsEffectsAndArpeggioSteps) {
  play(moduleOf({patternOf({{0, command(0, 'J', 0x37)}, {0, command(1, 'H', 0x44)}})}));
  // The step is checked in the middle of the row first, since a counter that never moved would
  // also pass the check for 0 after row 1 is read.
  ticks(2);
  EXPECT_EQ(channels[0].arpeggioStep, 2);
  ticks(4);
  EXPECT_EQ(channels[0].effect, 0);
  EXPECT_EQ(channels[0].arpeggioStep, 0);
  EXPECT_EQ(channels[1].vibratoFlags & player::VIBRATO_ACTIVE, 0);
}

}  // namespace
}  // namespace vorkel::testing
