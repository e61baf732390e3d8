// The soundtrack: composed in code, bar by bar, to follow the show.
//
// Timeline of the show and the song's order list:
//   0 - 29.8 s   panorama      orders 0-3: intro at speed 7, tempo 150 (60
//                              ticks a second): pads, bells, then a build with
//                              a snare roll, a riser and a held bar (pattern
//                              loop), a short accelerando and a pause
//   29.8 s       tunnels       order 4: the drop, speed 6, tempo 138 (55 ticks
//                              a second, a row every 6/55 s): drums and bass in
//   50.6 s       picture A     order 7: breakdown, half a pattern
//   54.1 s       tunnels       order 8: full groove
//   61.3 s       picture B     order 9: breakdown with a roll, half a pattern
//   64.8 s       tunnel        order 10: half a pattern of groove
//   68.4 s       picture C     order 11: the final chord fades; then the song
//                              jumps back to its start
// Rows are counted so that each section starts within a fifth of a second
// of its scene; the data tool's tests recompute these times.
#include <stdexcept>

#include "tools/data/content.h"
#include "tools/data/instruments.h"

namespace vorkel::data {
namespace {

using s3m::Cell;
using s3m::Pattern;

enum Channel : std::uint8_t { KICK, SNARE, HAT, BASS, LEAD, ARP, PAD1, PAD2, PAD3, FX, ECHO, CHANNELS };
enum Instrument : std::uint8_t {
  I_KICK = 1,
  I_SNARE,
  I_HAT,
  I_OPEN_HAT,
  I_BASS,
  I_LEAD,
  I_PAD,
  I_CHIP,
  I_BELL,
  I_CRASH,
};

// Stereo placement on the Sound Blaster Pro: settings 0..7 left, 8..15 right.
constexpr std::uint8_t kChannelSide[CHANNELS] = {s3m::leftChannel(0),  s3m::rightChannel(0), s3m::rightChannel(1),
                                                 s3m::leftChannel(1),  s3m::leftChannel(2),  s3m::rightChannel(2),
                                                 s3m::leftChannel(3),  s3m::rightChannel(3), s3m::leftChannel(4),
                                                 s3m::rightChannel(4), s3m::rightChannel(5)};

// The whole scale, though the tune uses only some of it.
[[maybe_unused]] constexpr int C = 0, Cs = 1, D = 2, Ds = 3, E = 4, F = 5, Fs = 6, G = 7, Gs = 8, A = 9, As = 10,
                               B = 11;
constexpr std::uint8_t n(int octave, int semitone) { return s3m::noteByte(octave, semitone); }

constexpr int kRowsPerBar = 16;
constexpr std::uint8_t kIntroSpeed = 7, kIntroTempo = 150;  // 60 ticks a second
constexpr std::uint8_t kMainSpeed = 6, kMainTempo = 138;    // 55 ticks a second

struct Chord {
  int root;
  bool minor;
  std::uint8_t pad[3];  // voicing of the three pad channels
};
const Chord Am{A, true, {n(3, A), n(4, C), n(4, E)}};
const Chord Fmaj{F, false, {n(3, F), n(3, A), n(4, C)}};
const Chord Cmaj{C, false, {n(3, G), n(4, C), n(4, E)}};
const Chord Gmaj{G, false, {n(3, G), n(3, B), n(4, D)}};
const Chord Dm{D, true, {n(3, F), n(3, A), n(4, D)}};
const Chord Emaj{E, false, {n(3, E), n(3, Gs), n(3, B)}};

// Semitones above the root of the third and the fifth.
int third(const Chord& c) { return c.minor ? 3 : 4; }
std::uint8_t above(int octave, int root, int semis) { return n(octave + (root + semis) / 12, (root + semis) % 12); }

// A pattern under construction. Cells of one channel on one row are merged;
// two different commands for the same cell are a composing mistake.
class Bars {
 public:
  explicit Bars(Pattern& p) : p_(p) {}
  void put(int row, Cell c) {
    if (row < 0 || row >= s3m::ROWS_PER_PATTERN) return;  // echoes that run past the end
    for (Cell& old : p_.rows[static_cast<std::size_t>(row)]) {
      if (old.channel != c.channel) continue;
      if (c.hasNote) {
        old.hasNote = true;
        old.note = c.note;
        old.instrument = c.instrument;
      }
      if (c.hasVolume) {
        old.hasVolume = true;
        old.volume = c.volume;
      }
      if (c.hasCommand) {
        if (old.hasCommand && (old.command != c.command || old.param != c.param))
          throw std::logic_error("two commands in one cell, row " + std::to_string(row));
        old.hasCommand = true;
        old.command = c.command;
        old.param = c.param;
      }
      return;
    }
    p_.rows[static_cast<std::size_t>(row)].push_back(c);
  }
  void note(int row, Channel ch, std::uint8_t noteValue, Instrument ins, std::uint8_t volume) {
    put(row, s3m::note(ch, noteValue, ins, volume));
  }
  void command(int row, Channel ch, char letter, std::uint8_t param) { put(row, s3m::command(ch, letter, param)); }
  void off(int row, Channel ch) { put(row, s3m::noteOff(ch)); }

 private:
  Pattern& p_;
};

// ---- Parts ----

void pads(Bars& b, std::initializer_list<const Chord*> chords, std::uint8_t volume, bool fadeIn = false) {
  int bar = 0;
  for (const Chord* c : chords) {
    const int row = bar * kRowsPerBar;
    for (int v = 0; v < 3; ++v) {
      const auto ch = static_cast<Channel>(PAD1 + v);
      b.note(row, ch, c->pad[v], I_PAD, fadeIn && bar == 0 ? 4 : volume);
      // D10 raises the volume by 1 on each pass after a row's first.
      if (fadeIn && bar == 0)
        for (int r = 0; r < 6; ++r) b.command(row + r, ch, 'D', 0x10);
    }
    ++bar;
  }
}

// Pads fade away: a fine slide down by one step per row.
void padsFade(Bars& b, int from, int to) {
  for (int r = from; r < to; ++r)
    for (int v = 0; v < 3; ++v) b.command(r, static_cast<Channel>(PAD1 + v), 'D', 0xF1);
}

// Bell motif: the chord's tones climbing, one bar per chord, with an echo
// two rows behind.
void bells(Bars& b, std::initializer_list<const Chord*> chords, Channel ch, Channel echo, std::uint8_t volume) {
  static constexpr int kRows[] = {0, 3, 6, 8, 12};
  int bar = 0;
  for (const Chord* c : chords) {
    const std::uint8_t tones[] = {above(4, c->root, 0), above(4, c->root, third(*c)), above(4, c->root, 7),
                                  above(5, c->root, 0), above(4, c->root, 7)};
    for (int k = 0; k < 5; ++k) {
      const int row = bar * kRowsPerBar + kRows[k];
      b.note(row, ch, tones[k], I_BELL, volume);
      b.note(row + 2, echo, tones[k], I_BELL, volume / 3);
    }
    ++bar;
  }
}

enum class Beat { Full, Light, None };

void drums(Bars& b, int bars, Beat beat, bool fill = true) {
  for (int bar = 0; bar < bars; ++bar) {
    const int r0 = bar * kRowsPerBar;
    const bool last = bar == bars - 1;
    if (beat == Beat::Full) {
      for (int r = 0; r < 16; r += 4) b.note(r0 + r, KICK, n(4, C), I_KICK, 56);
      b.note(r0 + 4, SNARE, n(4, C), I_SNARE, 50);
      b.note(r0 + 12, SNARE, n(4, C), I_SNARE, 50);
      if (last && fill) {
        b.note(r0 + 14, KICK, n(4, C), I_KICK, 48);
        // A ghost snare late in the row, half a row behind the beat.
        b.put(r0 + 15, s3m::withCommand(s3m::note(SNARE, n(4, C), I_SNARE, 30), 'S', 0xD3));
      }
    } else if (beat == Beat::Light) {
      b.note(r0, KICK, n(4, C), I_KICK, 44);
      b.note(r0 + 8, KICK, n(4, C), I_KICK, 36);
    }
    if (beat == Beat::None) continue;
    for (int r = 0; r < 16; r += 2) b.note(r0 + r, HAT, n(4, C), I_HAT, r % 4 == 2 ? 34 : 18);
    // Swung ghost hats, delayed by half a row.
    b.put(r0 + 7, s3m::withCommand(s3m::note(HAT, n(4, C), I_HAT, 14), 'S', 0xD3));
    b.put(r0 + 15, s3m::withCommand(s3m::note(HAT, n(4, C), I_HAT, 14), 'S', 0xD3));
    // An open hat on the off-beat, choked after three ticks.
    if (bar % 2 == 1) b.put(r0 + 10, s3m::withCommand(s3m::note(HAT, n(4, C), I_OPEN_HAT, 30), 'S', 0xC3));
  }
}

void bass(Bars& b, std::initializer_list<const Chord*> chords, Beat beat, bool dive = false) {
  int bar = 0;
  for (const Chord* c : chords) {
    const int r0 = bar * kRowsPerBar;
    const std::uint8_t low = n(2, c->root), high = n(3, c->root);
    if (beat == Beat::Light) {
      b.note(r0, BASS, low, I_BASS, 44);
      b.note(r0 + 10, BASS, low, I_BASS, 36);
    } else {
      static constexpr int kRows[] = {0, 2, 6, 10, 12, 14};
      static constexpr bool kHigh[] = {false, false, true, false, true, false};
      static constexpr std::uint8_t kVol[] = {40, 50, 46, 50, 36, 50};
      for (int k = 0; k < 6; ++k) b.note(r0 + kRows[k], BASS, kHigh[k] ? high : low, I_BASS, kVol[k]);
    }
    ++bar;
  }
  if (dive) {
    // The last note of the phrase falls away: portamento down.
    for (int r = bar * kRowsPerBar - 2; r < bar * kRowsPerBar; ++r) b.command(r, BASS, 'E', 0x10);
  }
}

// Chip arpeggio through the chord on every row: J steps through root,
// third and fifth within the row.
void arpeggio(Bars& b, std::initializer_list<const Chord*> chords, std::uint8_t volume) {
  int bar = 0;
  for (const Chord* c : chords) {
    const std::uint8_t param = static_cast<std::uint8_t>((third(*c) << 4) | 7);
    for (int r = 0; r < kRowsPerBar; ++r) {
      const int row = bar * kRowsPerBar + r;
      if (r % 4 == 0) b.note(row, ARP, n(5, c->root), I_CHIP, static_cast<std::uint8_t>(r == 0 ? volume : volume - 6));
      b.command(row, ARP, 'J', param);
    }
    ++bar;
  }
}

// ---- Melodies ----

enum How : std::uint8_t { PLAIN, VIBRATO, SLIDE, FADE, SLIDE_FADE };
struct Tone {
  int row;
  std::uint8_t note;
  int length;
  How how;
};

void melody(Bars& b, std::initializer_list<Tone> tones, std::uint8_t volume = 46) {
  for (const Tone& t : tones) {
    // Vibrato depth in period units: shallower for the higher octave.
    const std::uint8_t vib = (t.note >> 4) >= 5 ? 0x51 : 0x52;
    if (t.how == SLIDE || t.how == SLIDE_FADE) {
      // No restart: glide from the sounding pitch to this one.
      b.put(t.row, s3m::withCommand(s3m::note(LEAD, t.note, 0), 'G', 0x0C));
    } else {
      b.note(t.row, LEAD, t.note, I_LEAD, volume);
    }
    b.note(t.row + 3, ECHO, t.note, I_LEAD, volume / 3);
    for (int r = 1; r < t.length; ++r) {
      const int row = t.row + r;
      if (t.how == VIBRATO && r >= 2) b.command(row, LEAD, 'H', vib);
      if (t.how == FADE && r >= 2) b.command(row, LEAD, 'K', 0x02);
      if (t.how == SLIDE_FADE) b.command(row, LEAD, 'L', 0x02);
    }
  }
}

void melodyA(Bars& b, bool lastBarVariant) {
  melody(b, {{0, n(4, A), 6, VIBRATO},
             {6, n(5, C), 2, PLAIN},
             {8, n(5, E), 6, VIBRATO},
             {14, n(5, D), 2, PLAIN},
             {16, n(5, C), 4, PLAIN},
             {20, n(4, A), 4, PLAIN},
             {24, n(4, F), 8, VIBRATO},
             {32, n(4, G), 4, PLAIN},
             {36, n(5, C), 4, PLAIN},
             {40, n(5, E), 4, PLAIN},
             {44, n(5, G), 4, VIBRATO}});
  if (lastBarVariant)
    melody(b, {{48, n(5, D), 4, PLAIN}, {52, n(5, G), 4, SLIDE}, {56, n(5, B), 8, FADE}});
  else
    melody(b,
           {{48, n(5, D), 6, VIBRATO}, {54, n(4, B), 2, PLAIN}, {56, n(5, D), 4, PLAIN}, {60, n(5, E), 4, SLIDE_FADE}});
}

void melodyB(Bars& b) {
  melody(b, {{0, n(5, E), 4, PLAIN},
             {4, n(5, D), 2, PLAIN},
             {6, n(5, C), 2, PLAIN},
             {8, n(5, D), 4, PLAIN},
             {12, n(5, E), 4, PLAIN},
             {16, n(5, A), 8, VIBRATO},
             {24, n(5, G), 4, PLAIN},
             {28, n(5, F), 4, PLAIN},
             {32, n(5, E), 6, VIBRATO},
             {38, n(5, G), 2, PLAIN},
             {40, n(5, E), 4, PLAIN},
             {44, n(5, C), 4, PLAIN},
             {48, n(5, D), 8, VIBRATO},
             {56, n(4, B), 4, PLAIN},
             {60, n(4, G), 4, FADE}});
}

// ---- Patterns ----

void crash(Bars& b, int row, std::uint8_t volume = 48) { b.note(row, FX, n(4, C), I_CRASH, volume); }

// A softer splash: the crash started 4096 bytes in, past its attack.
void splash(Bars& b, int row) { b.put(row, s3m::withCommand(s3m::note(FX, n(4, C), I_CRASH, 40), 'O', 0x10)); }

// Pitch-falling toms made from the kick, for fills.
void toms(Bars& b, int row) {
  const std::uint8_t notes[] = {n(5, C), n(4, A), n(4, F), n(4, D)};
  for (int k = 0; k < 4; ++k) b.put(row + k, s3m::withCommand(s3m::note(FX, notes[k], I_KICK, 50), 'E', 0x20));
}

void introOne(Pattern& p) {
  Bars b(p);
  pads(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 28, true);
  // The song's own speed and tempo, set again whenever it starts over.
  b.command(0, KICK, 'A', kIntroSpeed);
  b.command(0, ECHO, 'T', kIntroTempo);
  bells(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, LEAD, ECHO, 36);
}

void introTwo(Pattern& p) {
  Bars b(p);
  pads(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 26);
  bells(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, LEAD, ECHO, 34);
  drums(b, 4, Beat::None);
  for (int bar = 0; bar < 4; ++bar)
    for (int r = 2; r < 16; r += 4) b.note(bar * 16 + r, HAT, n(4, C), I_HAT, 22);
  bass(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, Beat::Light);
}

void introThree(Pattern& p) {
  Bars b(p);
  pads(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 24);
  bells(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, LEAD, ECHO, 30);
  drums(b, 4, Beat::Light);
  bass(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, Beat::Light);
  arpeggio(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 18);
}

// The build: F, then G held for two bars by a pattern loop, then E with a
// snare roll that speeds up, a riser, a short accelerando and a pause; the
// pattern breaks after 48 rows, so the intro lasts 1788 ticks at 60 a second:
// 29.8 s.
void introBuild(Pattern& p) {
  Bars b(p);
  pads(b, {&Fmaj, &Gmaj, &Emaj}, 28);
  arpeggio(b, {&Fmaj, &Gmaj, &Emaj}, 20);
  bass(b, {&Fmaj, &Gmaj, &Emaj}, Beat::Light);
  drums(b, 2, Beat::Light);
  b.command(16, SNARE, 'S', 0xB0);  // loop start
  b.command(31, SNARE, 'S', 0xB1);  // play rows 16..31 twice
  // Riser: slowed-down noise sliding up, struck again higher as it climbs.
  b.note(12, FX, n(2, C), I_CRASH, 24);
  b.note(32, FX, n(3, C), I_CRASH, 36);
  b.note(40, FX, n(3, G), I_CRASH, 48);
  for (int r = 13; r < 46; ++r)
    if (r != 32 && r != 40) b.command(r, FX, 'F', 0x06);
  // Snare roll: every third tick, then every second with rising volume,
  // then every tick.
  b.note(32, SNARE, n(4, C), I_SNARE, 24);
  for (int r = 32; r < 40; ++r) b.command(r, SNARE, 'Q', 0x03);
  for (int r = 40; r < 44; ++r) b.command(r, SNARE, 'Q', 0x92);
  for (int r = 44; r < 46; ++r) b.command(r, SNARE, 'Q', 0x91);
  for (int r = 32; r < 46; r += 2) b.note(r, KICK, n(4, C), I_KICK, static_cast<std::uint8_t>(28 + (r - 32)));
  b.command(40, PAD3, 'A', 6);  // accelerando into the drop
  // Everything stops; the pause holds for a second row's time.
  for (Channel ch : {SNARE, BASS, ARP, PAD1, PAD2, PAD3, FX, HAT, LEAD, ECHO, KICK}) b.off(46, ch);
  b.command(47, KICK, 'S', 0xE1);
  b.command(47, SNARE, 'C', 0x00);
}

void grooveRowZero(Bars& b) {
  b.command(0, SNARE, 'A', kMainSpeed);
  b.command(0, ECHO, 'T', kMainTempo);
}

void drop(Pattern& p) {
  Bars b(p);
  grooveRowZero(b);
  crash(b, 0, 50);
  drums(b, 4, Beat::Full);
  bass(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, Beat::Full);
  arpeggio(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 20);
  pads(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 23);
  melodyA(b, false);
}

void grooveTwo(Pattern& p) {
  Bars b(p);
  crash(b, 0);
  splash(b, 32);
  drums(b, 4, Beat::Full);
  bass(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, Beat::Full);
  arpeggio(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 20);
  pads(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 23);
  melodyB(b);
}

void grooveThree(Pattern& p) {
  Bars b(p);
  crash(b, 0);
  drums(b, 4, Beat::Full, false);
  bass(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, Beat::Full, true);
  arpeggio(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 22);
  pads(b, {&Am, &Fmaj, &Cmaj, &Gmaj}, 23);
  melodyA(b, true);
  toms(b, 60);
}

// Half-pattern breakdowns for the pictures: no drums, long lead notes.
void breakdownA(Pattern& p) {
  Bars b(p);
  pads(b, {&Fmaj, &Gmaj}, 36);
  arpeggio(b, {&Fmaj, &Gmaj}, 14);
  b.note(0, BASS, n(2, F), I_BASS, 40);
  b.note(16, BASS, n(2, G), I_BASS, 40);
  splash(b, 0);
  melody(b, {{0, n(4, A), 16, VIBRATO}, {16, n(4, B), 8, VIBRATO}, {24, n(5, D), 8, FADE}}, 46);
  b.command(31, SNARE, 'C', 0x00);
}

void breakdownB(Pattern& p) {
  Bars b(p);
  pads(b, {&Dm, &Emaj}, 36);
  bells(b, {&Dm, &Emaj}, LEAD, ECHO, 36);
  b.note(0, BASS, n(2, D), I_BASS, 40);
  b.note(16, BASS, n(2, E), I_BASS, 44);
  splash(b, 0);
  b.note(16, SNARE, n(4, C), I_SNARE, 20);
  for (int r = 16; r < 24; ++r) b.command(r, SNARE, 'Q', 0x03);
  for (int r = 24; r < 31; ++r) b.command(r, SNARE, 'Q', 0x92);
  b.command(31, SNARE, 'C', 0x00);
  for (int r = 24; r < 32; r += 2) b.note(r, KICK, n(4, C), I_KICK, 40);
}

void grooveShort(Pattern& p) {
  Bars b(p);
  crash(b, 0, 50);
  drums(b, 2, Beat::Full);
  bass(b, {&Am, &Fmaj}, Beat::Full);
  arpeggio(b, {&Am, &Fmaj}, 20);
  pads(b, {&Am, &Fmaj}, 23);
  melody(b, {{0, n(5, E), 4, PLAIN},
             {4, n(5, D), 2, PLAIN},
             {6, n(5, C), 2, PLAIN},
             {8, n(5, D), 4, PLAIN},
             {12, n(5, E), 4, PLAIN},
             {16, n(5, A), 8, VIBRATO},
             {24, n(5, G), 4, PLAIN},
             {28, n(5, E), 4, SLIDE}});
  b.command(31, FX, 'C', 0x00);
}

void ending(Pattern& p) {
  Bars b(p);
  crash(b, 0, 50);
  b.note(0, KICK, n(4, C), I_KICK, 64);
  b.note(0, BASS, n(2, A), I_BASS, 56);
  pads(b, {&Am}, 36);
  padsFade(b, 16, 52);
  b.put(0, s3m::note(LEAD, n(4, A), I_LEAD, 48));
  for (int r = 2; r < 24; ++r) b.command(r, LEAD, 'H', 0x52);
  for (int r = 24; r < 40; ++r) b.command(r, LEAD, 'K', 0x01);
  for (int r = 8; r < 40; ++r) b.command(r, BASS, 'D', 0xF1);
  bells(b, {&Am}, ARP, ECHO, 30);
  for (Channel ch : {BASS, LEAD, PAD1, PAD2, PAD3}) b.off(56, ch);
  b.command(63, SNARE, 'B', 0x00);  // and over again
}

std::vector<s3m::Sample> instruments(std::uint64_t seed) {
  Random r(seed ^ 0x5EED);
  std::vector<s3m::Sample> s;
  s.push_back(makeKick());
  s.push_back(makeSnare(r));
  s.push_back(makeHat(r, 0.022, 0.07, "closed hat"));
  s.push_back(makeHat(r, 0.16, 0.45, "open hat"));
  s.push_back(makeBass());
  s.push_back(makeLead());
  s.push_back(makePad());
  s.push_back(makeChip());
  s.push_back(makeBell());
  s.push_back(makeCrash(r));
  return s;
}

}  // namespace

s3m::Module makeModule(std::uint64_t seed) {
  s3m::Module m;
  m.title = "Vorkel";
  m.initialSpeed = kIntroSpeed;
  m.initialTempo = kIntroTempo;
  for (int c = 0; c < CHANNELS; ++c) m.channelSettings[static_cast<std::size_t>(c)] = kChannelSide[c];
  m.samples = instruments(seed);
  m.sampleGuardBytes = 256;
  void (*const makers[])(Pattern&) = {introOne,    introTwo,   introThree, introBuild,  drop,  grooveTwo,
                                      grooveThree, breakdownA, breakdownB, grooveShort, ending};
  m.patterns.resize(std::size(makers));
  for (std::size_t i = 0; i < std::size(makers); ++i) makers[i](m.patterns[i]);
  // Order 8 plays the drop's groove again (pattern 4), after breakdown A.
  m.orders = {0, 1, 2, 3, 4, 5, 6, 7, 4, 8, 9, 10, s3m::ORDER_END};
  return m;
}

}  // namespace vorkel::data
