#include "player/sequencer.h"

#include <algorithm>
#include <optional>

#include "player/device_link.h"
#include "player/effects.h"
#include "player/loader.h"
#include "player/pitch.h"
#include "player/player_state.h"
#include "sound/device.h"

namespace vorkel::player {

namespace {

// One packed cell, its parts as read; absent parts are not looked at.
struct Cell {
  std::uint8_t what = 0;  // the flag byte
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t command = 0;
  std::uint8_t parameter = 0;
};

std::uint32_t cellLength(std::uint8_t what) {
  return 1 + ((what & CELL_NOTE) ? 2 : 0) + ((what & CELL_VOLUME) ? 1 : 0) + ((what & CELL_COMMAND) ? 2 : 0);
}

// Reads the cell at `at`, which must lie wholly inside the image.
Cell readCell(const ModuleImage& image, std::uint32_t at) {
  Cell cell;
  cell.what = image.u8(at++);
  if (cell.what & CELL_NOTE) {
    cell.note = image.u8(at++);
    cell.instrument = image.u8(at++);
  }
  if (cell.what & CELL_VOLUME) cell.volume = image.u8(at++);
  if (cell.what & CELL_COMMAND) {
    cell.command = image.u8(at++);
    cell.parameter = image.u8(at);
  }
  return cell;
}

void copySampleDescription(int c, const SampleDescription& sample) {
  voices.sampleData[c] = sample.data;
  voices.sampleLength[c] = sample.length;
  voices.loopStart[c] = sample.loopStart;
  voices.loopEnd[c] = sample.loopEnd;
}

// The note-and-instrument part of a cell. A note-off stops the voice; any
// other value names an instrument (or keeps the channel's), reloads its
// sample description, and with a note sets the period and, unless a tone
// portamento glides to it, restarts the sample.
void decodeNote(const ModuleImage& image, int c, const Cell& cell) {
  ChannelState& ch = channels[c];
  ch.note = cell.note;
  if (cell.note == NOTE_OFF) {
    // The instrument byte is not looked at.
    voices.voiceActive[c] = 0;
    ch.pendingFlags |= PENDING_CUT;
    return;
  }
  // A cell naming an instrument that cannot be used is skipped, note and
  // all, and so is every cell of a channel whose instrument cannot be used.
  const std::uint8_t instrument = cell.instrument != 0 ? cell.instrument - 1 : ch.instrument;
  const auto header = instrumentHeaderOffset(image, instrument);
  if (!header) return;
  if (cell.instrument != 0) {
    ch.instrument = instrument;
    player.playerFlags |= INSTRUMENT_CELL;
  }
  voices.voiceActive[c] = 1;

  // A note without a period (a semitone above 11, a C2SPD of 0) does not
  // start; the cell then acts as one that names only the instrument.
  std::optional<std::uint32_t> period;
  if (cell.note != NOTE_NONE) period = notePeriod(cell.note, ch.instrument);
  const bool tonePorta = (player.playerFlags & TONE_PORTA_CELL) != 0;
  if (period && !tonePorta) {
    ch.pendingFlags |= PENDING_NOTE;
    voices.samplePosition[c] = 0;
    voices.positionFraction[c] = 0;
  }
  ch.pendingFlags |= PENDING_VOLUME;
  if (period) {
    ch.portaTarget = *period;
    if (!tonePorta) {
      ch.period = *period;
      sound::computeStep(c, *period);
    }
  }
  // The channel's current instrument, whether or not this cell named it.
  copySampleDescription(c, describeSample(image, *header));
  if (player.playerFlags & INSTRUMENT_CELL) {
    ch.volume = std::min(image.u8(*header + INSTRUMENT_VOLUME), MAX_VOLUME);
  }
}

void decodeCommand(int c, const Cell& cell) {
  ChannelState& ch = channels[c];
  // Numbers beyond Z are no command at all.
  if (cell.command > LAST_COMMAND) {
    ch.effect = 0;
    return;
  }
  ch.effect = cell.command;
  // Quirk: one memory for all commands, so E, F, J, Q and S with a zero
  // parameter may repeat the parameter of a quite different command.
  if (cell.parameter != 0) ch.effectMemory = cell.parameter;
  if (cell.command <= LAST_ROW_COMMAND) RowEffectTable[cell.command](c, cell.parameter);
}

// Quirk: cells of disabled channels and of channels at or above
// channelCount are decoded like all others, so their A, B, C, T and pattern
// loops act on the song though the channel is never heard.
void decodeCell(const ModuleImage& image, const Cell& cell) {
  const int c = cell.what & CELL_CHANNEL;
  player.playerFlags &= ~(TONE_PORTA_CELL | INSTRUMENT_CELL);
  if (cell.what & CELL_NOTE) {
    if ((cell.what & CELL_COMMAND) && cell.command == CMD_TONE_PORTA) player.playerFlags |= TONE_PORTA_CELL;
    decodeNote(image, c, cell);
  }
  // After the note: a volume in the cell overrides the instrument's default.
  if (cell.what & CELL_VOLUME) {
    channels[c].volume = std::min(cell.volume, MAX_VOLUME);
    channels[c].pendingFlags |= PENDING_VOLUME;
  }
  if (cell.what & CELL_COMMAND) {
    decodeCommand(c, cell);
  } else {
    channels[c].effect = 0;
  }
}

void startRow() {
  player.playerFlags |= FIRST_TICK;
  player.playerFlags &= ~ROW_BREAK;
  for (auto& ch : channels) {
    ch.effect = 0;
    ch.arpeggioStep = 0;
    ch.vibratoFlags &= ~VIBRATO_ACTIVE;
  }
  sequencer.tickCountdown = song.speed;
}

// Carries out a requested pattern-loop jump; returns where the next row is read.
std::uint32_t followPatternLoop(std::uint32_t next) {
  PatternLoop& loop = sequencer.patternLoop;
  if (!loop.loopStartSet || !loop.loopJumpRequested) return next;
  if (--loop.loopCount == 0) {
    loop.loopStartSet = false;
    loop.loopJumpRequested = false;
    loop.loopCounting = false;
    return next;
  }
  loop.loopJumpRequested = false;
  // One below the loop's row, since the row number is raised next (0 becomes 255).
  song.row = static_cast<std::uint8_t>(loop.loopRow - 1);
  return loop.loopOffset;
}

}  // namespace

std::uint32_t decodeRow(const ModuleImage& image, std::uint32_t offset) {
  for (;;) {
    if (!image.holds(offset, 1)) return image.size();
    const std::uint8_t what = image.u8(offset);
    if (what == 0) return offset + 1;
    const std::uint32_t length = cellLength(what);
    // A cell cut off by the image's end is not decoded: the data ends there.
    if (!image.holds(offset, length)) return image.size();
    decodeCell(image, readCell(image, offset));
    offset += length;
  }
}

void readRow() {
  startRow();
  const ModuleImage image = ModuleImage::current();
  std::uint32_t next = decodeRow(image, song.patternOffset);
  restoreVibratoPitch();
  handOverRow();
  next = followPatternLoop(next);
  song.patternOffset = next;
  ++song.row;
  // The search cannot fail once the module has loaded.
  if (song.row >= ROWS_PER_PATTERN || (player.playerFlags & ROW_BREAK)) seekOrder(song.nextOrder);
}

void playerTick() {
  for (int c = 0; c < song.channelCount; ++c) {
    const ChannelState& ch = channels[c];
    if (ch.enabled && ch.effect != 0) PassEffectTable[ch.effect](c);
  }
  player.playerFlags &= ~FIRST_TICK;
  if (--sequencer.tickCountdown == 0) readRow();
}

void computeSamplesPerTick() {
  const std::uint32_t tps = std::max<std::uint32_t>(song.ticksPerSecond, 1);
  sequencer.samplesPerTick = sound::deviceState.mixRate / tps;
  sequencer.tickCountdown = song.speed;
}

}  // namespace vorkel::player
