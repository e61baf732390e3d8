// The player's text trace, and modules of loops, jumps and delays played
// through it: the order in which their rows are read, as the song position
// shows it tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "player/player_trace.h"
#include "tests/module_fixtures.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {
namespace {

class TraceTest : public PlayerTest {
 protected:
  // The trace of channel 0 for `ticks` ticks after PLAYER_START, whose row
  // read counts as tick 0.
  std::vector<std::string> traceOfChannel0(int count) {
    std::vector<std::string> lines{player::traceLine(0, 0)};
    for (int t = 1; t <= count; ++t) {
      player::playerTick();
      lines.push_back(player::traceLine(t, 0));
    }
    return lines;
  }
  // "order:row" after each tick that read a row.
  static std::vector<std::string> positionsAtRowReads(const std::vector<std::string>& lines) {
    static const std::regex read(R"(^t=\d+\* o=(\d+) r=(\d+) )");
    std::vector<std::string> positions;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, read)) positions.push_back(m[1].str() + ":" + std::to_string(std::stoi(m[2])));
    }
    return positions;
  }
};

// Positions o:from to o:to.
void addRun(std::vector<std::string>& out, int order, int from, int to) {
  for (int r = from; r <= to; ++r) out.push_back(std::to_string(order) + ":" + std::to_string(r));
}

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
  // ScreamTracker 3.21's loops, across patterns and with state left over.
  ASSERT_TRUE(load(patternLoopSong()));
  player::PlayerCall(player::PLAYER_START);
  auto positions = positionsAtRowReads(traceOfChannel0(3 * 400));

  // Each position is where the song stands after a row is read: the next
  // row to read.
  std::vector<std::string> expected;
  addRun(expected, 0, 1, 9);  // pattern 0: SB0 on row 8, SB2 on row 9
  for (int pass = 0; pass < 2; ++pass) {
    expected.push_back("0:8");  // back to row 8
    expected.push_back("0:9");
  }
  addRun(expected, 0, 10, 19);  // then on to C00 on row 19
  addRun(expected, 1, 0, 5);    // entry 1, pattern 2: SB0 on row 4, B02 on row 5
  for (int pass = 0; pass < 2; ++pass) {
    expected.insert(expected.end(), {"2:0", "2:1"});  // pattern 1: SB2 on row 1 ...
    expected.insert(expected.end(), {"2:4", "2:5"});  // ... goes back into pattern 2's row 4, whose B02 leaves
  }
  addRun(expected, 2, 0, 3);                        // the third time the loop is over; C00 on row 3
  addRun(expected, 3, 0, 5);                        // entry 3, pattern 3: SB0 on row 4, C00 on row 5
  expected.insert(expected.end(), {"4:0", "4:1"});  // pattern 1 again: SB2 jumps into pattern 3
  expected.insert(expected.end(), {"4:4", "4:5"});
  addRun(expected, 5, 0, 63);                       // whose C00 goes on at entry 5, pattern 4 (SB0 on row 4)
  expected.insert(expected.end(), {"6:0", "6:1"});  // pattern 1: the count left over runs on
  addRun(expected, 6, 4, 63);                       // from pattern 4's row 4
  // Round to the start: the SB2 on row 1 meets the loop left over from
  // pattern 4 and ends it with the count that remained, without a jump;
  // rows 8 and 9 then loop as the first time.
  addRun(expected, 0, 0, 9);
  expected.insert(expected.end(), {"0:8", "0:9", "0:8", "0:9"});
  addRun(expected, 0, 10, 12);
  ASSERT_GE(positions.size(), expected.size());
  positions.resize(expected.size());
  EXPECT_EQ(positions, expected);
}

TEST_F(TraceTest, JumpAndBreakModuleGoesToRowZeroOfEachTarget) {
  ASSERT_TRUE(load(jumpAndBreakSong()));
  player::PlayerCall(player::PLAYER_START);
  auto positions = positionsAtRowReads(traceOfChannel0(40));
  std::vector<std::string> expected;
  addRun(expected, 0, 1, 3);  // B01 on row 3
  addRun(expected, 1, 0, 3);  // B02 with C04 on row 3
  addRun(expected, 2, 0, 7);  // C04 with B03 on row 7
  addRun(expected, 3, 0, 7);  // C00 on row 7, then the end marker
  addRun(expected, 0, 0, 3);
  ASSERT_GE(positions.size(), expected.size());
  positions.resize(expected.size());
  EXPECT_EQ(positions, expected);
}

TEST_F(TraceTest, PatternDelaysOfSeveralChannelsMultiply) {
  ASSERT_TRUE(load(patternDelaySong()));
  player::PlayerCall(player::PLAYER_START);
  std::vector<int> readAt;
  const auto lines = traceOfChannel0(11000);
  for (const std::string& line : lines) {
    if (line.find("* ") != std::string::npos) readAt.push_back(std::stoi(line.substr(2)));
  }
  std::vector<int> lengths;
  for (std::size_t i = 1; i < readAt.size() && lengths.size() < 15; ++i) lengths.push_back(readAt[i] - readAt[i - 1]);
  // The delays of rows 0, 2 and 12 multiply; the other rows, S6x and
  // plain, last the speed.
  const std::vector<int> expected = {6 * 2 * 9 * 3 * 16, 6, 6 * 3, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6 * 9 * 3, 6,
                                     6 * 2 * 9 * 3 * 16};
  EXPECT_EQ(lengths, expected);
}

}  // namespace
}  // namespace vorkel::testing
