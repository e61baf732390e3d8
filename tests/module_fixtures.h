// Small songs made with our S3M writer for the render tests: each drives
// one kind of work of the cards' mixing, as real songs do, and together
// they reach every loop of the UltraSound's renderer and the software
// mixer's cases: many voices with their volumes ramped, pans to both sides,
// pitch slides within notes, loops of a few frames at high pitch, steps of
// many bytes a frame up to the period limit, voices standing at the end of
// their sample, 16 and 32 channels.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tools/s3m/s3m_writer.h"

namespace vorkel::testing {

namespace fixture {

// Sample shapes, 8-bit unsigned (128 = silence), each filled by its own
// rule so that every byte is known.
inline s3m::Sample wave(std::uint32_t length, std::uint32_t period, int kind, std::uint32_t loopBegin = 0,
                        bool looped = true) {
  s3m::Sample s;
  std::uint32_t noise = 0x1234567u + length * 31 + period;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t phase = i % period;
    int v = 128;
    switch (kind) {
      case 0: v = 128 + static_cast<int>(phase * 200 / period) - 100; break;  // saw
      case 1: v = phase < period / 2 ? 220 : 36; break;                       // square
      case 2: v = 128 + static_cast<int>((phase < period / 2 ? phase : period - phase) * 400 / period) - 100; break;
      default:
        noise = noise * 1103515245u + 12345u;
        v = static_cast<int>((noise >> 16) & 0xFF);
        break;
    }
    s.data.push_back(static_cast<std::uint8_t>(v));
  }
  s.looped = looped;
  s.loopBegin = looped ? loopBegin : 0;
  s.loopEnd = looped ? length : 0;
  return s;
}

inline void channels(s3m::Module& m, int count) {
  for (int c = 0; c < count; ++c)
    m.channelSettings[c] = c % 2 == 0 ? s3m::leftChannel(c / 2 % 8) : s3m::rightChannel(c / 2 % 8);
}

inline std::uint8_t cn(int c) { return static_cast<std::uint8_t>(c); }

}  // namespace fixture

// 16 channels at once, a note on most rows of each, with the volume column,
// volume slides, fine slides and cuts: the UltraSound ramps nearly every
// voice's volume every few ticks, on every frame of the ramp.
inline s3m::Module manyVoicesRamped() {
  using namespace fixture;
  s3m::Module m;
  m.title = "many voices ramped";
  m.initialSpeed = 4;
  m.initialTempo = 140;
  channels(m, 16);
  m.samples = {wave(1200, 40, 0, 200), wave(900, 30, 2, 100), wave(3000, 3000, 3, 0, false), wave(700, 70, 1, 50)};
  m.samples[1].volume = 50;
  for (int p = 0; p < 2; ++p) {
    s3m::Pattern pattern;
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 16; ++c) {
        const int k = r * 16 + c + p * 7;
        if ((k * 5) % 7 == 0) continue;
        s3m::Cell cell = s3m::note(cn(c), s3m::noteByte(3 + (k % 3), (k * 7) % 12), cn(1 + (k % 4)),
                                   cn(16 + (k * 13) % 49));
        if (k % 5 == 1) cell = s3m::withCommand(cell, 'D', 0x04);   // down by 4 a tick
        if (k % 5 == 2) cell = s3m::withCommand(cell, 'D', 0x30);   // up by 3 a tick
        if (k % 11 == 3) cell = s3m::withCommand(cell, 'D', 0xF2);  // fine, on the first tick
        if (k % 13 == 4) cell = s3m::withCommand(cell, 'S', 0xC2);  // cut on tick 2
        pattern.rows[r].push_back(cell);
      }
    }
    m.patterns.push_back(pattern);
  }
  m.orders = {0, 1};
  return m;
}

// The channels' default pans spread over the whole range, the sides at 0
// and 15 among them (one side muted), on left and right channels.
inline s3m::Module pansBothSides() {
  using namespace fixture;
  s3m::Module m;
  m.title = "pans";
  channels(m, 8);
  std::array<std::uint8_t, s3m::CHANNEL_SLOTS> pans{};
  const std::uint8_t spread[] = {0, 15, 3, 12, 7, 8, 1, 14};
  for (int c = 0; c < 8; ++c) pans[c] = spread[c];
  m.panTable = pans;
  m.samples = {wave(2000, 50, 2, 0), wave(1600, 64, 1, 800)};
  s3m::Pattern pattern;
  for (int r = 0; r < 64; r += 2)
    for (int c = 0; c < 8; ++c)
      if ((r / 2 + c) % 3 != 0)
        pattern.rows[r].push_back(s3m::note(cn(c), s3m::noteByte(4, (r + c * 3) % 12), cn(1 + c % 2), 48));
  m.patterns = {pattern};
  m.orders = {0};
  return m;
}

// Slides within notes: portamento to a note, up and down (coarse, fine,
// extra fine), vibrato and arpeggio, so the step changes every tick.
inline s3m::Module pitchSlides() {
  using namespace fixture;
  s3m::Module m;
  m.title = "slides";
  m.initialSpeed = 6;
  channels(m, 4);
  m.samples = {wave(1000, 25, 0, 0), wave(1500, 60, 2, 300)};
  s3m::Pattern pattern;
  for (int r = 0; r < 64; r += 8) {
    pattern.rows[r] = {s3m::note(0, s3m::noteByte(3, r / 8), 1, 40), s3m::note(1, s3m::noteByte(5, 11 - r / 8), 2, 40),
                       s3m::withCommand(s3m::note(2, s3m::noteByte(4, 0), 1, 40), 'J', 0x37),
                       s3m::note(3, s3m::noteByte(2, 5), 2, 40)};
    pattern.rows[r + 2] = {s3m::withCommand(s3m::note(0, s3m::noteByte(4, 7), 0), 'G', 0x08),
                           s3m::command(1, 'E', 0x06), s3m::command(3, 'H', 0x8A)};
    pattern.rows[r + 4] = {s3m::command(0, 'G', 0x00), s3m::command(1, 'F', 0xF4), s3m::command(2, 'J', 0x00),
                           s3m::command(3, 'H', 0x00)};
    pattern.rows[r + 6] = {s3m::command(1, 'E', 0xE8), s3m::command(3, 'F', 0x03)};
  }
  m.patterns = {pattern};
  m.orders = {0};
  return m;
}

// Loops of a few bytes played high: the position goes round them within a
// few frames, in loops of their own on the UltraSound.
inline s3m::Module shortLoopsHighUp() {
  using namespace fixture;
  s3m::Module m;
  m.title = "short loops";
  channels(m, 4);
  m.samples = {wave(96, 8, 0, 88), wave(64, 12, 2, 52), wave(40, 4, 1, 36)};
  m.samples[0].c2spd = 22050;
  m.samples[2].c2spd = 16726;
  s3m::Pattern pattern;
  for (int r = 0; r < 64; r += 4)
    for (int c = 0; c < 4; ++c)
      pattern.rows[r + c % 2].push_back(
          s3m::note(cn(c), s3m::noteByte(5 + (r / 4 + c) % 3, (r + c * 5) % 12), cn(1 + (r / 4 + c) % 3), 44));
  pattern.rows[30].push_back(s3m::command(0, 'D', 0x0F));  // a slow fade: a ramp now and then
  m.patterns = {pattern};
  m.orders = {0};
  return m;
}

// Steps of several bytes a frame: a long sample played at the highest
// notes and slid up to where the period runs out (the voice stops there),
// beside one played low; and a short loop played high and slid up until a
// frame's step is longer than the loop (the voice ends there).
inline s3m::Module longStepsToTheLimit() {
  using namespace fixture;
  s3m::Module m;
  m.title = "long steps";
  channels(m, 4);
  m.samples = {wave(6000, 6000, 3, 1000), wave(2500, 90, 0, 500), wave(64, 64, 3, 0)};
  m.samples[0].c2spd = 33000;
  m.samples[2].c2spd = 60000;
  s3m::Pattern pattern;
  for (int r = 0; r < 64; r += 16) {
    pattern.rows[r] = {s3m::note(0, s3m::noteByte(7, r / 16 * 3), 1, 40), s3m::note(1, s3m::noteByte(7, 11), 2, 40),
                       s3m::note(2, s3m::noteByte(1, r / 16), 2, 40)};
    pattern.rows[r + 4] = {s3m::command(0, 'F', 0x20), s3m::command(1, 'F', 0x40)};  // up past the limit
    pattern.rows[r + 8] = {s3m::command(0, 'F', 0x20), s3m::command(1, 'F', 0xFF),
                           s3m::note(3, s3m::noteByte(7, 11), 3, 40)};
    pattern.rows[r + 9] = {s3m::command(3, 'F', 0x01)};
  }
  m.patterns = {pattern};
  m.orders = {0};
  return m;
}

// Short samples without a loop, ending away from silence: each voice stops
// on its last byte and stands there, its output constant, until the next
// note; note-offs and cuts among them.
inline s3m::Module standingVoices() {
  using namespace fixture;
  s3m::Module m;
  m.title = "standing voices";
  m.initialSpeed = 3;
  channels(m, 6);
  m.samples = {wave(300, 300, 3, 0, false), wave(180, 45, 1, 0, false), wave(500, 100, 0, 0, false)};
  for (auto& s : m.samples) s.data.back() = 40;  // where the voice stands
  s3m::Pattern pattern;
  for (int r = 0; r < 64; r += 8)
    for (int c = 0; c < 6; ++c)
      pattern.rows[r].push_back(s3m::note(cn(c), s3m::noteByte(3 + c % 2, r / 8), cn(1 + c % 3), 50));
  pattern.rows[20] = {s3m::noteOff(1), s3m::command(2, 'S', 0xC1)};
  m.patterns = {pattern};
  m.orders = {0};
  return m;
}

// All 32 channels: the UltraSound serves 16 voices, the others move on
// unheard; the software mixer takes every enabled channel.
inline s3m::Module thirtyTwoChannels() {
  using namespace fixture;
  s3m::Module m;
  m.title = "32 channels";
  m.initialSpeed = 5;
  channels(m, 32);
  m.samples = {wave(800, 40, 2, 100), wave(1400, 70, 0, 0), wave(500, 25, 1, 250)};
  s3m::Pattern pattern;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 32; ++c)
      if ((r + c) % 4 == 0)
        pattern.rows[r].push_back(
            s3m::note(cn(c), s3m::noteByte(2 + c % 4, (r + c) % 12), cn(1 + (r + c) % 3), cn(20 + (r * 3 + c) % 40)));
  m.patterns = {pattern};
  m.orders = {0};
  return m;
}

// Songs of the order of rows: commands on a few channels of a song whose
// first note is on channel 0, at the speed given, with patterns of rows by
// (pattern, row).
inline s3m::Module flowSong(int patterns, std::initializer_list<std::pair<std::pair<int, int>, s3m::Cell>> cells,
                            std::vector<std::uint8_t> orders, std::uint8_t speed) {
  using namespace fixture;
  s3m::Module m;
  channels(m, 4);
  m.initialSpeed = speed;
  m.samples = {wave(1000, 50, 2, 100)};
  m.patterns.resize(static_cast<std::size_t>(patterns));
  m.patterns[0].rows[0].push_back(s3m::note(0, s3m::noteByte(4, 0), 1));
  for (const auto& [at, cell] : cells) m.patterns[static_cast<std::size_t>(at.first)].rows[at.second].push_back(cell);
  m.orders = std::move(orders);
  return m;
}

// How ScreamTracker 3.21 loops: SB0/SBx pairs in one pattern, loops whose
// start lies in another pattern (the loop goes back into that pattern's
// rows, the order list's entry staying), a jump out of a loop body, and
// loop state left over from one pattern into the next. The loop is the
// song's, not a channel's: its commands stand on several channels.
inline s3m::Module patternLoopSong() {
  const auto sb = [](std::uint8_t p, int c = 0) { return s3m::command(static_cast<std::uint8_t>(c), 'S', p); };
  const auto c00 = s3m::command(0, 'C', 0x00);
  return flowSong(5,
                  {
                      {{0, 1}, sb(0xB2, 1)},  // no loop start yet: nothing, the first time
                      {{0, 8}, sb(0xB0)},
                      {{0, 9}, sb(0xB2, 2)},
                      {{0, 13}, sb(0xB1, 3)},  // the loop is over: nothing
                      {{0, 19}, c00},
                      {{1, 1}, sb(0xB2)},
                      {{1, 3}, c00},
                      {{2, 4}, sb(0xB0)},
                      {{2, 5}, s3m::command(0, 'B', 0x02)},
                      {{3, 4}, sb(0xB0)},
                      {{3, 5}, c00},
                      {{4, 4}, sb(0xB0)},
                  },
                  {0, 2, 1, 3, 1, 4, 1, s3m::ORDER_END}, 3);
}

// B and C on one row in either channel order (C's row parameter is not
// used), then C00 before the end marker.
inline s3m::Module jumpAndBreakSong() {
  return flowSong(4,
                  {
                      {{0, 3}, s3m::command(0, 'B', 0x01)},
                      {{1, 3}, s3m::command(0, 'B', 0x02)},
                      {{1, 3}, s3m::command(1, 'C', 0x04)},
                      {{2, 7}, s3m::command(0, 'C', 0x04)},
                      {{2, 7}, s3m::command(1, 'B', 0x03)},
                      {{3, 7}, s3m::command(0, 'C', 0x00)},
                  },
                  {0, 1, 2, 3, s3m::ORDER_END}, 1);
}

// Row 0: SE1, SE8, SE2, SEF on four channels; row 2: SE0 and SE2; row 12:
// SE8 and SE2 beside S6F and S62, which do nothing; S6x on two other rows;
// row 13 breaks back to row 0.
inline s3m::Module patternDelaySong() {
  const auto s = [](int c, std::uint8_t p) { return s3m::command(static_cast<std::uint8_t>(c), 'S', p); };
  return flowSong(1,
                  {
                      {{0, 0}, s(0, 0xE1)},
                      {{0, 0}, s(1, 0xE8)},
                      {{0, 0}, s(2, 0xE2)},
                      {{0, 0}, s(3, 0xEF)},
                      {{0, 2}, s(1, 0xE0)},
                      {{0, 2}, s(3, 0xE2)},
                      {{0, 5}, s(2, 0x63)},
                      {{0, 9}, s(0, 0x61)},
                      {{0, 12}, s(0, 0xE8)},
                      {{0, 12}, s(1, 0x6F)},
                      {{0, 12}, s(2, 0xE2)},
                      {{0, 12}, s(3, 0x62)},
                      {{0, 13}, s3m::command(1, 'C', 0x00)},
                  },
                  {0, s3m::ORDER_END}, 6);
}

struct FixtureSong {
  const char* name;
  s3m::Module (*make)();
};

inline const std::vector<FixtureSong>& mixingSongs() {
  static const std::vector<FixtureSong> songs = {
      {"many_voices_ramped", manyVoicesRamped},
      {"pans_both_sides", pansBothSides},
      {"pitch_slides", pitchSlides},
      {"short_loops_high_up", shortLoopsHighUp},
      {"long_steps_to_the_limit", longStepsToTheLimit},
      {"standing_voices", standingVoices},
      {"thirty_two_channels", thirtyTwoChannels},
  };
  return songs;
}

// The mixing song of that name, or nullptr.
inline const FixtureSong* mixingSong(const std::string& name) {
  for (const FixtureSong& s : mixingSongs())
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace vorkel::testing
