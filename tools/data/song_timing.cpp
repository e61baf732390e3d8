#include "tools/data/song_timing.h"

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

}  // namespace

SongTiming songTiming(const s3m::Module& m) {
  SongTiming t;
  int speed = m.initialSpeed;
  int ticksPerSecond = m.initialTempo * 50 / 125;
  int order = seekPattern(m.orders, 0);
  if (order < 0) throw std::invalid_argument("order list without a pattern");
  // Pattern loop, song-wide as in the player.
  int loopRow = 0, loopCount = 0;
  bool loopStartSet = false, loopCounting = false;
  double now = 0;
  std::set<int> visited;
  constexpr int kRowLimit = 100000;  // a song that never starts over

  while (t.rows < kRowLimit) {
    if (visited.count(order) != 0) break;  // back at an entry already played: the song repeats
    visited.insert(order);
    t.visits.push_back({order, now});
    const s3m::Pattern& p = m.patterns.at(m.orders[static_cast<std::size_t>(order)]);
    int next = order + 1;
    bool jumped = false;
    for (int row = 0; row < s3m::ROWS_PER_PATTERN; ++row) {
      bool rowBreak = false, loopJump = false;
      long delayFactor = 1;
      for (const s3m::Cell& c : p.rows[static_cast<std::size_t>(row)]) {
        if (!c.hasCommand || c.command < 1 || c.command > 26) continue;
        const char letter = static_cast<char>('A' + c.command - 1);
        t.commands.insert(letter);
        const int hi = c.param >> 4, lo = c.param & 15;
        switch (letter) {
          case 'A':
            if (c.param != 0) speed = c.param;
            break;
          case 'T':
            if (c.param > 0x20) ticksPerSecond = c.param * 50 / 125;
            break;
          case 'B':
            next = c.param;
            rowBreak = true;
            jumped = true;
            break;
          case 'C': rowBreak = true; break;
          case 'S':
            t.specials.insert(hi);
            if (hi == 0xB && lo == 0) {
              loopRow = row;
              loopStartSet = true;
            }
            if (hi == 0xB && lo != 0 && loopStartSet) {
              loopJump = true;
              if (!loopCounting) {
                loopCount = lo + 1;
                loopCounting = true;
              }
            }
            if (hi == 0xE && hasEffectPasses(m, c.channel)) delayFactor *= lo + 1;
            break;
          default: break;
        }
      }
      t.played.push_back({order, row, t.ticks, now});
      t.ticks += speed * delayFactor;
      now += static_cast<double>(speed) * static_cast<double>(delayFactor) / ticksPerSecond;
      ++t.rows;
      if (loopJump) {
        if (--loopCount == 0) {
          loopStartSet = loopCounting = false;
        } else {
          row = loopRow - 1;
          continue;
        }
      }
      if (rowBreak) break;
    }
    if (jumped && next <= order) {
      order = seekPattern(m.orders, static_cast<std::size_t>(next));
      break;
    }
    const int following = seekPattern(m.orders, static_cast<std::size_t>(next));
    if (following <= order) break;  // the list ended: the song starts over
    order = following;
  }
  t.length = now;
  return t;
}

double orderStart(const SongTiming& t, int order) {
  for (const auto& v : t.visits)
    if (v.order == order) return v.start;
  return -1;
}

}  // namespace vorkel::data
