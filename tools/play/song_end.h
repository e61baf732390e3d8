// Where a song ends: at the first return to a song position already played
// (the order list going round, or a jump back), seen from outside the player
// through the position values it reports.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorkel::tools {

// A position value of PLAYER_GET_POSITION taken apart: the order entry
// whose pattern is being read and the next row to be read. The value is
// entry * 64 + row - 1 in 32 bits with the row 0 to 63 (the row 64 of a
// finished pattern never stands: the next entry is sought at once), so
// value + 1 gives both, also right after a change of pattern.
struct SongPosition {
  std::uint32_t order = 0;
  std::uint32_t row = 0;
  bool operator==(const SongPosition&) const = default;
};
SongPosition decodePosition(std::uint32_t value);

// How an order entry can be followed by itself, which the position values
// show only as its row going back to 0, as a pattern loop from row 0 does:
// by a jump (B) to itself, or the order list going round to it (after its
// last row or a break). Its pattern loops end at lastLoopRow at the latest,
// so a return to row 0 from further on is no loop.
struct SelfReturn {
  bool possible = false;
  int lastLoopRow = -1;  // the last row with SBx (x > 0), or -1
};
std::vector<SelfReturn> selfReturns(std::span<const std::uint8_t> module);

// Fed with position values as the song plays (as often as one likes: a
// value seen twice in a row is one position), says when the song has come
// back to where it has been. Returns inside one order entry are pattern
// loops, part of the song, unless the entry follows itself (SelfReturn).
class SongEnd {
 public:
  explicit SongEnd(std::vector<SelfReturn> selfReturns = {}) : selfReturns_(std::move(selfReturns)) {}
  // True when this value returns to a position of the pass so far.
  bool returned(std::uint32_t value);
  // A new pass starts at the position seen last.
  void startPass();
  // The song was moved to `order`: the entries from there on count as not played.
  void forgetFrom(std::uint32_t order);

 private:
  bool visited(std::uint32_t order) const { return order < visited_.size() && visited_[order]; }
  void visit(std::uint32_t order);
  bool returnsToItself(const SongPosition& from, const SongPosition& to) const;

  std::vector<SelfReturn> selfReturns_;
  std::vector<bool> visited_;
  bool started_ = false;
  SongPosition last_;
};

}  // namespace vorkel::tools
