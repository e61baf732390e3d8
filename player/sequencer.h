// The sequencer: ticks, rows and the song position. On every tick it runs
// the effect pass over the channels and counts down the ticks of the row;
// when they are used up it reads the next row from the module image.
#pragma once
#include <cstdint>

#include "player/module_image.h"

namespace vorkel::player {

// One tick; the devices run it through deviceTick (the mixer on the Sound
// Blaster family, the card's timer interrupt on the UltraSound).
void playerTick();

// Reads, decodes and carries out the next row, then advances the position.
void readRow();

// Decodes the packed row at `offset` into ChannelState and VoiceState and
// runs the row-time part of each command; returns the offset just behind the
// row's 0 byte. A row cut off by the image's end ends there.
std::uint32_t decodeRow(const ModuleImage& image, std::uint32_t offset);

// samplesPerTick = the device's mixRate / ticksPerSecond; tickCountdown = speed.
void computeSamplesPerTick();

// Cell layout: the low 5 bits of the flag byte name the channel; these bits
// say which parts follow, in this order.
constexpr std::uint8_t CELL_CHANNEL = 0x1F;
constexpr std::uint8_t CELL_NOTE = 0x20;     // note and instrument, 2 bytes
constexpr std::uint8_t CELL_VOLUME = 0x40;   // volume, 1 byte
constexpr std::uint8_t CELL_COMMAND = 0x80;  // command and parameter, 2 bytes

constexpr std::uint8_t NOTE_OFF = 254;
constexpr std::uint8_t NOTE_NONE = 255;
constexpr std::uint8_t MAX_VOLUME = 64;
constexpr int ROWS_PER_PATTERN = 64;

}  // namespace vorkel::player
