#include "tools/play/song_end.h"

#include "player/s3m_layout.h"

namespace vorkel::tools {

namespace {

using namespace s3m;  // the module layout

constexpr std::uint32_t kRowsPerPattern = ROWS_PER_PATTERN;
constexpr std::uint8_t kCommandJump = 2;  // B

struct Image {
  std::span<const std::uint8_t> bytes;
  std::uint32_t u8(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
  std::uint32_t u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
};

// The entry a jump to `index` plays, as the player seeks it: the first
// pattern entry at or after it, the list going round at its end.
std::uint32_t entryOfJump(const Image& m, std::uint32_t index, std::uint32_t orders) {
  bool fromStart = index == 0;
  for (std::uint32_t guard = 0; guard <= 2 * orders + 2; ++guard) {
    const std::uint32_t entry = index < orders ? m.u8(S3M_ORDER_LIST + index) : ORDER_END;
    if (entry == ORDER_SKIP) {
      ++index;
      continue;
    }
    if (entry == ORDER_END) {
      if (fromStart) break;
      index = 0;
      fromStart = true;
      continue;
    }
    return index;
  }
  return 0xFFFFFFFFu;
}

constexpr std::uint8_t kCommandSpecial = 19;  // S
constexpr std::uint8_t kPatternLoop = 0xB;    // SBx

// What of the packed pattern at `at` makes its entry `self` follow itself.
SelfReturn patternSelfReturn(const Image& m, std::size_t at, std::uint32_t self, std::uint32_t orders) {
  SelfReturn r;
  at += PATTERN_LENGTH_WORD;
  for (std::uint32_t row = 0; row < kRowsPerPattern && at < m.bytes.size();) {
    const std::uint32_t what = m.u8(at++);
    if (what == 0) {
      ++row;
      continue;
    }
    if (what & CELL_NOTE) at += 2;
    if (what & CELL_VOLUME) at += 1;
    if (what & CELL_COMMAND) {
      const std::uint32_t command = m.u8(at), param = m.u8(at + 1);
      if (command == kCommandJump && entryOfJump(m, param, orders) == self) r.possible = true;
      if (command == kCommandSpecial && param >> 4 == kPatternLoop && (param & 0xF) != 0)
        r.lastLoopRow = static_cast<int>(row);
      at += 2;
    }
  }
  return r;
}

}  // namespace

SongPosition decodePosition(std::uint32_t value) {
  const std::uint32_t next = value + 1;
  return {next / kRowsPerPattern, next % kRowsPerPattern};
}

std::vector<SelfReturn> selfReturns(std::span<const std::uint8_t> module) {
  const Image m{module};
  const std::uint32_t orders = m.u16(S3M_ORDER_COUNT);
  const std::size_t patternPointers = S3M_ORDER_LIST + orders + 2 * (m.u16(S3M_INSTRUMENT_COUNT) & 0xFF);
  const std::uint32_t patterns = m.u16(S3M_PATTERN_COUNT);
  std::vector<SelfReturn> self(orders);
  for (std::uint32_t i = 0; i < orders; ++i) {
    const std::uint32_t pattern = m.u8(S3M_ORDER_LIST + i);
    if (pattern >= patterns) continue;
    const std::size_t pointer = m.u16(patternPointers + 2 * pattern);
    if (pointer != 0) self[i] = patternSelfReturn(m, pointer * PARAGRAPH, i, orders);
    if (entryOfJump(m, i + 1, orders) == i) self[i].possible = true;
  }
  return self;
}

bool SongEnd::returnsToItself(const SongPosition& from, const SongPosition& to) const {
  if (to.row != 0 || to.row >= from.row || to.order >= selfReturns_.size()) return false;
  const SelfReturn& r = selfReturns_[to.order];
  // A loop's jump back comes from the row after its SBx at the latest.
  return r.possible && static_cast<int>(from.row) > r.lastLoopRow + 1;
}

void SongEnd::visit(std::uint32_t order) {
  if (order >= visited_.size()) visited_.resize(order + 1, false);
  visited_[order] = true;
}

bool SongEnd::returned(std::uint32_t value) {
  const SongPosition p = decodePosition(value);
  if (!started_) {
    started_ = true;
    last_ = p;
    visit(p.order);
    return false;
  }
  const SongPosition before = last_;
  last_ = p;
  if (p.order != before.order) {
    if (visited(p.order)) return true;
    visit(p.order);
    return false;
  }
  // Back inside the same entry: a pattern loop, unless the entry follows itself.
  return returnsToItself(before, p);
}

void SongEnd::startPass() {
  visited_.assign(visited_.size(), false);
  visit(last_.order);
}

void SongEnd::forgetFrom(std::uint32_t order) {
  for (std::size_t i = order; i < visited_.size(); ++i) visited_[i] = false;
  started_ = false;
}

}  // namespace vorkel::tools
