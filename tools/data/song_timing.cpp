#include "tools/data/song_timing.h"

#include <optional>
#include <stdexcept>

namespace vorkel::data {
namespace {

// The first pattern entry at or after `index`, following the end marker back
// to the start as the player does; -1 when the list holds no pattern.
int seekPattern(const std::vector<std::uint8_t>& orders, std::size_t index) {
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = index; i < orders.size(); ++i) {
      if (orders[i] == s3m::ORDER_END) break;
      if (orders[i] != s3m::ORDER_SKIP) return static_cast<int>(i);
    }
    index = 0;
  }
  return -1;
}

// Whether the effect passes run for `channel`, where SEx takes effect: as in
// the player, only channels below the channel count (every setting other
// than unused, wherever it stands) that are in use and not disabled.
bool hasEffectPasses(const s3m::Module& m, int channel) {
  int channelCount = 0;
  for (std::uint8_t setting : m.channelSettings)
    if (setting != s3m::CHANNEL_UNUSED) ++channelCount;
  if (channel >= channelCount) return false;
  const std::uint8_t setting = m.channelSettings[static_cast<std::size_t>(channel)];
  return setting != s3m::CHANNEL_UNUSED && (setting & s3m::CHANNEL_DISABLED) == 0;
}

// The song-wide state of the walk: the timing the rows have set so far, the
// pattern loop (song-wide as in the player) and the time reached.
struct Walk {
  int speed = 0;
  int ticksPerSecond = 0;
  int loopRow = 0, loopCount = 0;
  bool loopStartSet = false, loopCounting = false;
  double now = 0;
};

// What the commands of one row ask for once the row has played.
struct RowEffect {
  bool rowBreak = false, loopJump = false;
  std::optional<int> jumpTo;  // B's order entry
  long delayFactor = 1;
};

// SBx and SEx: the loop's start and count take effect at once, for the cells
// after them in the row too.
void readSpecial(const s3m::Module& m, const s3m::Cell& c, int row, Walk& w, RowEffect& e) {
  const int hi = c.param >> 4, lo = c.param & 15;
  if (hi == 0xB && lo == 0) {
    w.loopRow = row;
    w.loopStartSet = true;
  }
  if (hi == 0xB && lo != 0 && w.loopStartSet) {
    e.loopJump = true;
    if (!w.loopCounting) {
      w.loopCount = lo + 1;
      w.loopCounting = true;
    }
  }
  if (hi == 0xE && hasEffectPasses(m, c.channel)) e.delayFactor *= lo + 1;
}

// The row's commands in channel order; speed and tempo count from this row on.
RowEffect readRow(const s3m::Module& m, const std::vector<s3m::Cell>& cells, int row, Walk& w, SongTiming& t) {
  RowEffect e;
  for (const s3m::Cell& c : cells) {
    if (!c.hasCommand || c.command < 1 || c.command > 26) continue;
    const char letter = static_cast<char>('A' + c.command - 1);
    t.commands.insert(letter);
    switch (letter) {
      case 'A':
        if (c.param != 0) w.speed = c.param;
        break;
      case 'T':
        if (c.param > 0x20) w.ticksPerSecond = c.param * 50 / 125;
        break;
      case 'B':
        e.jumpTo = c.param;
        e.rowBreak = true;
        break;
      case 'C': e.rowBreak = true; break;
      case 'S':
        t.specials.insert(c.param >> 4);
        readSpecial(m, c, row, w, e);
        break;
      default: break;
    }
  }
  return e;
}

// After a row that ends a loop pass: true, with `row` before the loop's
// first row, while passes are left; false once the count has run out.
bool loopBack(Walk& w, int& row) {
  if (--w.loopCount == 0) {
    w.loopStartSet = w.loopCounting = false;
    return false;
  }
  row = w.loopRow - 1;
  return true;
}

// Where one pattern sends the song: the entry after its own, or the last B's.
struct PatternEnd {
  int next = 0;
  bool jumped = false;
};

PatternEnd walkPattern(const s3m::Module& m, int order, Walk& w, SongTiming& t) {
  const s3m::Pattern& p = m.patterns.at(m.orders[static_cast<std::size_t>(order)]);
  PatternEnd end{order + 1, false};
  for (int row = 0; row < s3m::ROWS_PER_PATTERN; ++row) {
    const RowEffect e = readRow(m, p.rows[static_cast<std::size_t>(row)], row, w, t);
    if (e.jumpTo) end = {*e.jumpTo, true};
    t.played.push_back({order, row, t.ticks, w.now});
    t.ticks += w.speed * e.delayFactor;
    w.now += static_cast<double>(w.speed) * static_cast<double>(e.delayFactor) / w.ticksPerSecond;
    ++t.rows;
    if (e.loopJump && loopBack(w, row)) continue;
    if (e.rowBreak) break;
  }
  return end;
}

}  // namespace

SongTiming songTiming(const s3m::Module& m) {
  SongTiming t;
  Walk w;
  w.speed = m.initialSpeed;
  w.ticksPerSecond = m.initialTempo * 50 / 125;
  int order = seekPattern(m.orders, 0);
  if (order < 0) throw std::invalid_argument("order list without a pattern");
  std::set<int> visited;
  constexpr int kRowLimit = 100000;  // a song that never starts over

  while (t.rows < kRowLimit) {
    if (visited.contains(order)) break;  // back at an entry already played: the song repeats
    visited.insert(order);
    t.visits.push_back({order, w.now});
    const PatternEnd end = walkPattern(m, order, w, t);
    if (end.jumped && end.next <= order) break;  // a jump back: the song starts over
    const int following = seekPattern(m.orders, static_cast<std::size_t>(end.next));
    if (following <= order) break;  // the list ended: the song starts over
    order = following;
  }
  t.length = w.now;
  return t;
}

double orderStart(const SongTiming& t, int order) {
  for (const auto& v : t.visits)
    if (v.order == order) return v.start;
  return -1;
}

}  // namespace vorkel::data
