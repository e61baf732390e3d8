/*
 * Turns note bytes into periods and channel volumes into device levels, and holds the tables for
 * arpeggio and vibrato. notePeriod scales a semitone's octave 4 period by the note's octave and
 * the instrument's C2SPD from the song state; volumeLevel scales by the player's global volume.
 */
#include "player/pitch.h"

#include <algorithm>

#include "player/player_state.h"

namespace vorkel::player {

const std::array<std::uint16_t, 12> PeriodTable = {1712, 1616, 1524, 1440, 1356, 1280,
                                                   1208, 1140, 1076, 1016, 960,  907};

// 65536 * 2^(-k/12), rounded to nearest; entry 0 held one below 65536.
const std::array<std::uint16_t, 16> ArpeggioFactors = {65535, 61858, 58386, 55109, 52016, 49097, 46341, 43740,
                                                       41285, 38968, 36781, 34716, 32768, 30929, 29193, 27554};

// 128 * sin(2 pi i / 64), rounded to nearest and limited to -128..127.
const std::array<std::int8_t, 64> VibratoSine = {0,    13,   25,   37,   49,   60,   71,   81,   91,   99,   106,
                                                 113,  118,  122,  126,  127,  127,  127,  126,  122,  118,  113,
                                                 106,  99,   91,   81,   71,   60,   49,   37,   25,   13,   0,
                                                 -13,  -25,  -37,  -49,  -60,  -71,  -81,  -91,  -99,  -106, -113,
                                                 -118, -122, -126, -127, -128, -127, -126, -122, -118, -113, -106,
                                                 -99,  -91,  -81,  -71,  -60,  -49,  -37,  -25,  -13};

namespace {
// The 16 offsets the shift by 4 that octave 4 gets, the 8363 the division by a C2SPD of 8363.
constexpr std::uint32_t kOctaveFourScale = 16 * 8363;  // 133808
}

std::optional<std::uint32_t> notePeriod(std::uint8_t n, std::uint8_t i) {
  const unsigned octave = n >> 4;
  const unsigned semitone = n & 0x0F;
  if (semitone >= PeriodTable.size() || i >= song.C2SpdTable.size()) return std::nullopt;
  const std::uint32_t c2spd = song.C2SpdTable[i];
  if (c2spd == 0) return std::nullopt;

  // Note 40h at C2SPD 8363: 133808 * 1712 = 229079296, shifted right by 4 is 14317456, divided by
  // 8363 is 1712. No table entry is larger, so the product fits 32 bits.
  std::uint32_t q = kOctaveFourScale * PeriodTable[semitone];
  // Octave 0 needs no shift, and octave - 1 would wrap round to an invalid shift count.
  if (octave > 0) {
    // Rounding half up: the last bit shifted out decides.
    const std::uint32_t lastOut = (q >> (octave - 1)) & 1;
    q = (q >> octave) + lastOut;
  }
  return q / c2spd;
}

// Volume 48 at global volume 32 gives 1536 >> 6 = 24; volume 80 at 64 gives 80, limited to 64.
std::uint8_t volumeLevel(std::uint8_t volume) {
  const unsigned level = (static_cast<unsigned>(volume) * player.globalVolume) >> 6;
  return static_cast<std::uint8_t>(std::min(level, 64u));
}

}  // namespace vorkel::player
