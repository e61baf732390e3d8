#include "tools/play/song_end.h"

namespace vorkel::tools {

namespace {

constexpr std::uint32_t kRowsPerPattern = 64;
constexpr std::size_t kOrderCount = 0x20, kInstrumentCount = 0x22, kPatternCount = 0x24, kOrderList = 0x60;
constexpr std::uint8_t kOrderSkip = 254, kOrderEnd = 255;
constexpr std::uint8_t kCellNote = 0x20, kCellVolume = 0x40, kCellCommand = 0x80;
constexpr std::uint8_t kCommandJump = 2;  // B
constexpr std::size_t kParagraph = 16, kPatternLengthWord = 2;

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
    const std::uint32_t entry = index < orders ? m.u8(kOrderList + index) : kOrderEnd;
    if (entry == kOrderSkip) {
      ++index;
      continue;
    }
    if (entry == kOrderEnd) {
      if (fromStart) break;
      index = 0;
      fromStart = true;
      continue;
    }
    return index;
  }
  return 0xFFFFFFFFu;
}

// Whether the packed pattern at `at` holds a B command to `order`.
bool patternJumpsTo(const Image& m, std::size_t at, std::uint32_t self, std::uint32_t orders) {
  at += kPatternLengthWord;
  for (std::uint32_t row = 0; row < kRowsPerPattern && at < m.bytes.size();) {
    const std::uint32_t what = m.u8(at++);
    if (what == 0) {
      ++row;
      continue;
    }
    if (what & kCellNote) at += 2;
    if (what & kCellVolume) at += 1;
    if (what & kCellCommand) {
      if (m.u8(at) == kCommandJump && entryOfJump(m, m.u8(at + 1), orders) == self) return true;
      at += 2;
    }
  }
  return false;
}

}  // namespace

SongPosition decodePosition(std::uint32_t value) {
  const std::uint32_t next = value + 1;
  return {next / kRowsPerPattern, next % kRowsPerPattern};
}

std::vector<bool> entriesJumpingToThemselves(std::span<const std::uint8_t> module) {
  const Image m{module};
  const std::uint32_t orders = m.u16(kOrderCount);
  const std::size_t patternPointers = kOrderList + orders + 2 * (m.u16(kInstrumentCount) & 0xFF);
  const std::uint32_t patterns = m.u16(kPatternCount);
  std::vector<bool> self(orders, false);
  for (std::uint32_t i = 0; i < orders; ++i) {
    const std::uint32_t pattern = m.u8(kOrderList + i);
    if (pattern >= patterns) continue;
    const std::size_t pointer = m.u16(patternPointers + 2 * pattern);
    if (pointer != 0) self[i] = patternJumpsTo(m, pointer * kParagraph, i, orders);
  }
  return self;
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
  // Back inside the same entry: a pattern loop, unless the entry jumps to itself.
  return p.row < before.row && p.row == 0 && jumpsToItself(p.order);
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
