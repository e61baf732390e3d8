// Pitch and volume arithmetic of the player: how a note becomes a period,
// the tables that arpeggio and vibrato draw on, and the volume level that a
// device is given. All of it is integer arithmetic on 32-bit values.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "sound/device.h"

namespace vorkel::player {

// A channel with period p sounds at kPeriodClock / p Hz: C of octave 4 at
// 8363 Hz has period 1712.
using sound::kPeriodClock;

// Periods of the twelve semitones of octave 4 for a C2SPD of 8363.
extern const std::array<std::uint16_t, 12> PeriodTable;

// Entry k = 65536 * 2^(-k/12) rounded to nearest; entry 0 is 65535 because
// 65536 does not fit. period * entry / 65536 is k semitones higher.
extern const std::array<std::uint16_t, 16> ArpeggioFactors;

// Entry i = 128 * sin(2 pi i / 64) rounded to nearest, limited to -128..127.
extern const std::array<std::int8_t, 64> VibratoSine;

// The period of note byte n (high nibble octave, low nibble semitone) for
// instrument index i, or nothing when the note cannot be played: a semitone
// above 11, an instrument index without a C2SPD entry, or a C2SPD of 0.
std::optional<std::uint32_t> notePeriod(std::uint8_t n, std::uint8_t i);

// The level 0..64 that a device plays a channel volume at:
// volume * globalVolume / 64, rounded down.
std::uint8_t volumeLevel(std::uint8_t volume);

}  // namespace vorkel::player
