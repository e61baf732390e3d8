// The player's text trace as the tests read it: channel 0's line after
// each tick, and the song position after each row read.
#pragma once
#include <regex>
#include <string>
#include <vector>

#include "player/player_trace.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {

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
  // The positions after each row read in `ticks` ticks from PLAYER_START.
  std::vector<std::string> rowReadPositions(int ticks) {
    player::PlayerCall(player::PLAYER_START);
    return positionsAtRowReads(traceOfChannel0(ticks));
  }
  // The ticks each of the first `count` rows lasts, from PLAYER_START.
  std::vector<int> rowLengths(int ticks, std::size_t count) {
    player::PlayerCall(player::PLAYER_START);
    std::vector<int> readAt, lengths;
    for (const std::string& line : traceOfChannel0(ticks))
      if (line.find("* ") != std::string::npos) readAt.push_back(std::stoi(line.substr(2)));
    for (std::size_t i = 1; i < readAt.size() && lengths.size() < count; ++i)
      lengths.push_back(readAt[i] - readAt[i - 1]);
    return lengths;
  }
  // The first positions are `expected`.
  static void expectPositions(std::vector<std::string> positions, const std::vector<std::string>& expected) {
    ASSERT_GE(positions.size(), expected.size());
    positions.resize(expected.size());
    EXPECT_EQ(positions, expected);
  }
};

// Positions o:from to o:to.
inline void addRun(std::vector<std::string>& out, int order, int from, int to) {
  for (int r = from; r <= to; ++r) out.push_back(std::to_string(order) + ":" + std::to_string(r));
}

// ---- what songs of loops, jumps and delays give -----------------------------
// (Our fixtures in module_fixtures.h and the real modules of the corpus
// lay out their patterns alike.)

// ScreamTracker 3.21's loops. Entry 0, pattern 0: SB0 on row 8, SB2 on row
// 9, C00 on row 19 (and an SB2 on row 1 before any SB0); entry 1, pattern
// 2: SB0 on row 4, B02 on row 5; entries 2, 4 and 6, pattern 1: SB2 on row
// 1, C00 on row 3; entry 3, pattern 3: SB0 on row 4, C00 on row 5; entry
// 5, pattern 4: SB0 on row 4. Each position is where the song stands after
// a row is read: the next row to read.
inline std::vector<std::string> loopOrderPositions() {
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
  return expected;
}

// B and C on one row in either channel order; C's row parameter is not used.
inline std::vector<std::string> jumpAndBreakPositions() {
  std::vector<std::string> expected;
  addRun(expected, 0, 1, 3);  // B01 on row 3
  addRun(expected, 1, 0, 3);  // B02 with C04 on row 3
  addRun(expected, 2, 0, 7);  // C04 with B03 on row 7
  addRun(expected, 3, 0, 7);  // C00 on row 7, then the end marker
  addRun(expected, 0, 0, 3);
  return expected;
}

// At speed 6: row 0 with SE1, SE8, SE2 and SEF on four channels; row 2 with
// SE0 and SE2; row 12 with SE8 and SE2 beside S6F and S62, which do
// nothing; the other rows, S6x and plain, last the speed; row 13 breaks
// back to row 0. The delays of one row multiply.
inline std::vector<int> delayedRowLengths() {
  return {6 * 2 * 9 * 3 * 16, 6, 6 * 3, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6 * 9 * 3, 6, 6 * 2 * 9 * 3 * 16};
}

}  // namespace vorkel::testing
