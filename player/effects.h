// The commands A to Z (1 to 26) of a cell. Each runs in up to two places:
// its row-time handler, once, while the row is decoded; and its per-pass
// handler, on every effect pass of the row for as long as the channel's
// `effect` holds it. Both are reached through tables indexed by command
// number; entries for commands that are not carried out do nothing.
#pragma once
#include <array>
#include <cstdint>

namespace vorkel::player {

using RowEffect = void (*)(int channel, std::uint8_t parameter);
using PassEffect = void (*)(int channel);

constexpr std::uint8_t LAST_COMMAND = 26;      // Z
constexpr std::uint8_t LAST_ROW_COMMAND = 20;  // T: commands above it have no row-time part

// Row-time handlers of commands 0..20, given the parameter as read.
extern const std::array<RowEffect, LAST_ROW_COMMAND + 1> RowEffectTable;
// Per-pass handlers of commands 0..26.
extern const std::array<PassEffect, LAST_COMMAND + 1> PassEffectTable;
// Per-pass handlers of the subcommands of S, by the high nibble of effectMemory.
extern const std::array<PassEffect, 16> SpecialPassTable;

// Command numbers.
constexpr std::uint8_t CMD_TONE_PORTA = 7;       // G
constexpr std::uint8_t CMD_VIBRATO_VOLUME = 11;  // K
constexpr std::uint8_t CMD_PORTA_VOLUME = 12;    // L

// Subcommands of S, the high nibble of its parameter.
constexpr std::uint8_t SPECIAL_PATTERN_LOOP = 0xB;
constexpr std::uint8_t SPECIAL_NOTE_CUT = 0xC;
constexpr std::uint8_t SPECIAL_NOTE_DELAY = 0xD;
constexpr std::uint8_t SPECIAL_PATTERN_DELAY = 0xE;

// After a row has been decoded: every channel that was detuned by a vibrato
// and has no H or K on the new row gets its own period back, and its next
// vibrato starts from position 0.
void restoreVibratoPitch();

}  // namespace vorkel::player
