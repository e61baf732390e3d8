#include "player/effects.h"

#include <algorithm>
#include <limits>

#include "player/device_link.h"
#include "player/loader.h"
#include "player/pitch.h"
#include "player/player_state.h"
#include "player/sequencer.h"

namespace vorkel::player {

namespace {

void setVoicePeriod(int c, std::uint32_t period) { device().setPeriod(c, period); }

void tellDeviceVolume(int c) { device().setVolume(c, volumeLevel(channels[c].volume)); }

constexpr std::uint8_t hi(std::uint8_t v) { return v >> 4; }
constexpr std::uint8_t lo(std::uint8_t v) { return v & 0x0F; }

bool firstPass() { return (player.playerFlags & FIRST_TICK) != 0; }

std::uint8_t limitVolume(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, int{MAX_VOLUME})); }

void noRowEffect(int, std::uint8_t) {}
void noPassEffect(int) {}

// Stops a voice whose period slide left the range of periods; on the
// UltraSound the voice runs on at the lowest level.
void stopSlidVoice(int c) {
  voices.voiceActive[c] = 0;
  device().silenceVoice(c);
}

// --- A, B, C, T: the song's speed and position ---

void rowSetSpeed(int c, std::uint8_t x) {
  channels[c].effect = 0;
  // A speed of 0 would never end the row: A00 is ignored.
  if (x == 0) return;
  song.speed = x;
  computeSamplesPerTick();
}

void rowJump(int c, std::uint8_t x) {
  song.nextOrder = x;
  player.playerFlags |= ROW_BREAK;
  channels[c].effect = 0;
}

// Quirk: the row given in the parameter is not used; the next pattern
// always starts at row 0.
void rowBreak(int c, std::uint8_t) {
  player.playerFlags |= ROW_BREAK;
  channels[c].effect = 0;
}

void rowTempo(int, std::uint8_t x) {
  if (x <= 0x20) return;
  song.ticksPerSecond = ticksPerSecondOfTempo(x);
  computeSamplesPerTick();
  device().setTempo(song.ticksPerSecond);
}

// --- D, K, L: volume slide ---

void rowVolumeSlide(int c, std::uint8_t x) {
  ChannelState& ch = channels[c];
  if (x != 0) ch.volumeSlideMemory = x;
  // Quirk: D0F drops the volume by 15 at row time as well as on the later passes.
  if (ch.volumeSlideMemory == 0x0F) ch.volume = limitVolume(ch.volume - 15);
}

void rowVibratoVolumeSlide(int c, std::uint8_t x) {
  channels[c].vibratoFlags |= VIBRATO_ACTIVE;
  rowVolumeSlide(c, x);
}

void vibratoBody(int c);
void tonePortamentoBody(int c);

void passVolumeSlide(int c) {
  if (firstPass()) return;
  ChannelState& ch = channels[c];
  const std::uint8_t m = ch.volumeSlideMemory;
  int v = ch.volume;
  if (m > 0xF0) {  // fine slide down, once per row
    v -= lo(m);
    ch.effect = 0;
  } else if (lo(m) != 0 && hi(m) != 0) {  // every other two-nibble value: fine slide up, once
    v += hi(m);
    ch.effect = 0;
  } else if (hi(m) == 0) {
    v -= lo(m);
  } else {
    v += hi(m);
  }
  ch.volume = limitVolume(v);
  tellDeviceVolume(c);
  // After a fine slide `effect` is 0, so K and L do not go on for the rest of the row.
  if (ch.effect == CMD_VIBRATO_VOLUME) vibratoBody(c);
  if (ch.effect == CMD_PORTA_VOLUME) tonePortamentoBody(c);
}

// --- E, F: portamento down and up ---

std::uint32_t portamentoAmount(ChannelState& ch) {
  const std::uint8_t m = ch.effectMemory;
  if (m >= 0xF0) {  // fine, once per row
    ch.effect = 0;
    return lo(m) * 4u;
  }
  if (m >= 0xE0) {  // extra fine, once per row
    ch.effect = 0;
    return lo(m);
  }
  return m * 4u;
}

void passPortamentoDown(int c) {
  if (firstPass()) return;
  ChannelState& ch = channels[c];
  const std::uint32_t amount = portamentoAmount(ch);
  if (amount > std::numeric_limits<std::uint32_t>::max() - ch.period) {
    stopSlidVoice(c);
    return;
  }
  ch.period += amount;
  setVoicePeriod(c, ch.period);
}

void passPortamentoUp(int c) {
  if (firstPass()) return;
  ChannelState& ch = channels[c];
  const std::uint32_t amount = portamentoAmount(ch);
  if (amount >= ch.period) {  // the period would reach 0 or below
    stopSlidVoice(c);
    return;
  }
  ch.period -= amount;
  setVoicePeriod(c, ch.period);
}

// --- G, L: tone portamento ---

void rowTonePortamento(int c, std::uint8_t x) {
  if (x != 0) channels[c].portaSpeedMemory = x;
}

void tonePortamentoBody(int c) {
  ChannelState& ch = channels[c];
  if (ch.period == ch.portaTarget) return;
  const std::uint32_t step = ch.portaSpeedMemory * 4u;
  std::uint32_t p;
  if (ch.period < ch.portaTarget) {
    p = ch.portaTarget - ch.period <= step ? ch.portaTarget : ch.period + step;
  } else {
    p = ch.period - ch.portaTarget <= step ? ch.portaTarget : ch.period - step;
  }
  ch.period = p;
  setVoicePeriod(c, p);
}

void passTonePortamento(int c) { tonePortamentoBody(c); }

// --- H, K: vibrato ---

// Speed (high nibble) and depth (low nibble) are remembered apart.
void rowVibrato(int c, std::uint8_t x) {
  ChannelState& ch = channels[c];
  ch.vibratoFlags |= VIBRATO_ACTIVE;
  const std::uint8_t old = ch.vibratoMemory;
  if (x == 0) return;
  if (hi(x) == 0) {
    ch.vibratoMemory = static_cast<std::uint8_t>((old & 0xF0) | x);
  } else if (lo(x) == 0) {
    ch.vibratoMemory = static_cast<std::uint8_t>(x | (old & 0x0F));
  } else {
    ch.vibratoMemory = x;
  }
}

void vibratoBody(int c) {
  ChannelState& ch = channels[c];
  ch.vibratoFlags |= VIBRATO_DETUNED;
  // Quirk: the position moves before it is used, so a fresh vibrato's first
  // pass reads entry `speed`, not entry 0.
  ch.vibratoPosition = static_cast<std::uint8_t>((ch.vibratoPosition + hi(ch.vibratoMemory)) & 63);
  const int product = lo(ch.vibratoMemory) * VibratoSine[ch.vibratoPosition];
  // An arithmetic shift: the offset rounds towards minus infinity.
  const int offset = product >> 4;
  setVoicePeriod(c, ch.period + static_cast<std::uint32_t>(offset));
}

void passVibrato(int c) {
  if (firstPass()) return;
  vibratoBody(c);
}

// --- J: arpeggio ---

void passArpeggio(int c) {
  ChannelState& ch = channels[c];
  ch.arpeggioStep = static_cast<std::uint8_t>(ch.arpeggioStep == 2 ? 0 : ch.arpeggioStep + 1);
  if (ch.arpeggioStep == 0) {
    setVoicePeriod(c, ch.period);
    return;
  }
  const std::uint8_t semitones = ch.arpeggioStep == 1 ? hi(ch.effectMemory) : lo(ch.effectMemory);
  // Quirk: nothing is restored at the row's end; the device keeps the last
  // pass's pitch (at speed 4 or 7 a step above the note).
  setVoicePeriod(c,
                 static_cast<std::uint32_t>(static_cast<std::uint64_t>(ch.period) * ArpeggioFactors[semitones] >> 16));
}

// --- O: sample offset ---

void rowSampleOffset(int c, std::uint8_t x) { voices.samplePosition[c] = x * 256u; }

// --- Q: retrigger ---

void restartSample(int c) {
  voices.samplePosition[c] = 0;
  voices.positionFraction[c] = 0;
  voices.voiceActive[c] = 1;
}

// No PENDING_NOTE: the mixer restarts the sample at once, the UltraSound only
// at the voice's next start.
void rowRetrigger(int c, std::uint8_t) {
  channels[c].retrigCountdown = lo(channels[c].effectMemory);
  restartSample(c);
}

int retriggerVolume(int v, std::uint8_t change) {
  switch (change) {
    case 0x1: return v - 1;
    case 0x2: return v - 2;
    case 0x3: return v - 4;
    case 0x4: return v - 8;
    case 0x5: return v - 16;
    case 0x6: return 2 * v / 3;
    case 0x7: return v / 2;
    case 0x9: return v + 1;
    case 0xA: return v + 2;
    case 0xB: return v + 4;
    case 0xC: return v + 8;
    case 0xD: return v + 16;
    case 0xE: return 3 * v / 2;
    case 0xF: return 2 * v;
    default: return v;  // 0 and 8 leave it
  }
}

void passRetrigger(int c) {
  ChannelState& ch = channels[c];
  const std::uint8_t m = ch.effectMemory;
  // Quirk: with a low nibble of 0 the countdown wraps from 0 to 255, so the
  // first retrigger comes only on the 256th pass.
  if (--ch.retrigCountdown != 0) return;
  ch.retrigCountdown = lo(m);
  restartSample(c);
  ch.volume = limitVolume(retriggerVolume(ch.volume, hi(m)));
  device().retriggerVoice(c, ch.instrument, volumeLevel(ch.volume));
}

// --- S: special ---

// Quirk: the loop is song-wide and survives a change of pattern, so an SBx
// in one pattern may jump back to an SB0 of another, or end a loop whose
// count was left over from before.
void rowPatternLoop(std::uint8_t y) {
  PatternLoop& loop = sequencer.patternLoop;
  if (y == 0) {
    // The loop starts at the row being decoded.
    loop.loopOffset = song.patternOffset;
    loop.loopRow = song.row;
    loop.loopStartSet = true;
    return;
  }
  if (!loop.loopStartSet) return;
  loop.loopJumpRequested = true;
  if (!loop.loopCounting) {
    loop.loopCount = static_cast<std::uint8_t>(y + 1);
    loop.loopCounting = true;
  }
}

// Nothing sounds, and the UltraSound is told nothing for this channel, until
// the delayed note starts.
void rowNoteDelay(int c) {
  voices.voiceActive[c] = 0;
  channels[c].pendingFlags &= ~(PENDING_NOTE | PENDING_VOLUME | PENDING_CUT);
}

void rowSpecial(int c, std::uint8_t x) {
  if (hi(x) == SPECIAL_PATTERN_LOOP) rowPatternLoop(lo(x));
  if (hi(x) == SPECIAL_NOTE_DELAY) rowNoteDelay(c);
}

// Note cut and note delay count down in effectMemory itself, which later
// rows' E, F, J and Q may then read as their remembered parameter.
bool countDownInMemory(ChannelState& ch, std::uint8_t subcommand) {
  const std::uint8_t y = lo(ch.effectMemory);
  if (y <= 1) return true;
  ch.effectMemory = static_cast<std::uint8_t>(subcommand << 4 | (y - 1));
  return false;
}

void passNoteCut(int c) {
  ChannelState& ch = channels[c];
  if (!countDownInMemory(ch, SPECIAL_NOTE_CUT)) return;
  ch.effect = 0;
  voices.voiceActive[c] = 0;
  // Quirk: the voice is not stopped; on the UltraSound it runs on at a
  // near-silent level.
  device().cutVoice(c);
}

void passNoteDelay(int c) {
  ChannelState& ch = channels[c];
  if (!countDownInMemory(ch, SPECIAL_NOTE_DELAY)) return;
  ch.effect = 0;
  voices.voiceActive[c] = 1;
  device().startDelayedNote(c, ch.period, ch.instrument, volumeLevel(ch.volume));
}

// Acts on the row's first pass, where tickCountdown still equals speed, so
// the row lasts speed * (y + 1) ticks. Quirk: two channels with SE on one
// row multiply their factors.
void passPatternDelay(int c) {
  ChannelState& ch = channels[c];
  const std::uint64_t ticks = static_cast<std::uint64_t>(sequencer.tickCountdown) * (lo(ch.effectMemory) + 1u);
  // Held at the largest count rather than wrapping round to a short row.
  sequencer.tickCountdown = static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, 0xFFFFFFFFu));
  ch.effect = 0;
}

void passSpecial(int c) { SpecialPassTable[hi(channels[c].effectMemory)](c); }

}  // namespace

const std::array<RowEffect, LAST_ROW_COMMAND + 1> RowEffectTable = {
    noRowEffect,            // 0
    rowSetSpeed,            // A
    rowJump,                // B
    rowBreak,               // C
    rowVolumeSlide,         // D
    noRowEffect,            // E
    noRowEffect,            // F
    rowTonePortamento,      // G
    rowVibrato,             // H
    noRowEffect,            // I
    noRowEffect,            // J
    rowVibratoVolumeSlide,  // K
    rowVolumeSlide,         // L
    noRowEffect,            // M
    noRowEffect,            // N
    rowSampleOffset,        // O
    noRowEffect,            // P
    rowRetrigger,           // Q
    noRowEffect,            // R
    rowSpecial,             // S
    rowTempo,               // T
};

const std::array<PassEffect, LAST_COMMAND + 1> PassEffectTable = {
    noPassEffect,        // 0
    noPassEffect,        // A
    noPassEffect,        // B
    noPassEffect,        // C
    passVolumeSlide,     // D
    passPortamentoDown,  // E
    passPortamentoUp,    // F
    passTonePortamento,  // G
    passVibrato,         // H
    noPassEffect,        // I
    passArpeggio,        // J
    passVolumeSlide,     // K: then vibrato
    passVolumeSlide,     // L: then tone portamento
    noPassEffect,        // M
    noPassEffect,        // N
    noPassEffect,        // O
    noPassEffect,        // P
    passRetrigger,       // Q
    noPassEffect,        // R
    passSpecial,         // S
    noPassEffect,        // T
    noPassEffect,        // U
    noPassEffect,        // V
    noPassEffect,        // W
    noPassEffect,        // X
    noPassEffect,        // Y
    noPassEffect,        // Z
};

const std::array<PassEffect, 16> SpecialPassTable = {
    noPassEffect,      // S0x
    noPassEffect,      // S1x
    noPassEffect,      // S2x
    noPassEffect,      // S3x
    noPassEffect,      // S4x
    noPassEffect,      // S5x
    noPassEffect,      // S6x
    noPassEffect,      // S7x
    noPassEffect,      // S8x
    noPassEffect,      // S9x
    noPassEffect,      // SAx
    noPassEffect,      // SBx: pattern loop, row time only
    passNoteCut,       // SCx
    passNoteDelay,     // SDx
    passPatternDelay,  // SEx
    noPassEffect,      // SFx
};

void restoreVibratoPitch() {
  for (int c = 0; c < kChannelCount; ++c) {
    ChannelState& ch = channels[c];
    if ((ch.vibratoFlags & VIBRATO_ACTIVE) || !(ch.vibratoFlags & VIBRATO_DETUNED)) continue;
    ch.vibratoFlags &= ~VIBRATO_DETUNED;
    ch.vibratoPosition = 0;
    setVoicePeriod(c, ch.period);
  }
}

}  // namespace vorkel::player
