// The sequencer: ticks, rows and the song position. On every tick it runs
// the effect pass over the channels and counts down the ticks of the row;
// when they are used up it reads the next row from the module image.
#pragma once
#include <cstdint>

#include "player/module_image.h"
#include "player/s3m_layout.h"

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

// The packed cells and rows (player/s3m_layout.h).
using s3m::CELL_CHANNEL;
using s3m::CELL_COMMAND;
using s3m::CELL_NOTE;
using s3m::CELL_VOLUME;
using s3m::NOTE_NONE;
using s3m::NOTE_OFF;
using s3m::ROWS_PER_PATTERN;

constexpr std::uint8_t MAX_VOLUME = 64;

}  // namespace vorkel::player
