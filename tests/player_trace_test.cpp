// The player's text trace, and modules of loops, jumps and delays played
// through it: the order in which their rows are read, as the song position
// shows it tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "player/player_trace.h"
#include "tests/module_fixtures.h"
#include "tests/trace_fixture.h"

namespace vorkel::testing {
namespace {

TEST_F(TraceTest, ALineShowsPositionNoteInstrumentVolumePeriodAndSamplePosition) {
  play(moduleOf({patternOf({{0, s3m::note(1, 0x49, 2, 33)}})}));
  voices.samplePosition[1] = 300;
  voices.positionFraction[1] = 0x80000000;
  EXPECT_EQ(player::traceLine(0, 1), "t=0* o=0 r=01 left=6 c=01 n=49 i=02 v=33 p=1016 s=300.80000000 a=1\n");
  ticks(1);
  EXPECT_EQ(player::traceLine(1, 1), "t=1 o=0 r=01 left=5 c=01 n=49 i=02 v=33 p=1016 s=300.80000000 a=1\n");
  std::string all;
  player::appendTrace(all, 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), song.channelCount);
}

TEST_F(TraceTest, PatternLoopModuleReadsItsRowsInLoopOrder) {
  ASSERT_TRUE(load(patternLoopSong()));
  expectPositions(rowReadPositions(3 * 400), loopOrderPositions());
}

TEST_F(TraceTest, JumpAndBreakModuleGoesToRowZeroOfEachTarget) {
  ASSERT_TRUE(load(jumpAndBreakSong()));
  expectPositions(rowReadPositions(40), jumpAndBreakPositions());
}

TEST_F(TraceTest, PatternDelaysOfSeveralChannelsMultiply) {
  ASSERT_TRUE(load(patternDelaySong()));
  EXPECT_EQ(rowLengths(11000, 15), delayedRowLengths());
}

}  // namespace
}  // namespace vorkel::testing
