// The S3M module loader: takes a few header values into the song state,
// records the channel settings, fills C2SpdTable, marks unlooped samples in
// the image and positions the song at its first pattern. Nothing is copied.
#pragma once
#include <cstdint>
#include <optional>

#include "player/module_image.h"
#include "player/player_state.h"

namespace vorkel::player {

// Module header layout, the fields the player reads.
constexpr std::uint32_t S3M_ORDER_COUNT = 0x20;
constexpr std::uint32_t S3M_INSTRUMENT_COUNT = 0x22;
constexpr std::uint32_t S3M_PATTERN_COUNT = 0x24;
constexpr std::uint32_t S3M_INITIAL_SPEED = 0x31;
constexpr std::uint32_t S3M_INITIAL_TEMPO = 0x32;
constexpr std::uint32_t S3M_CHANNEL_SETTINGS = 0x40;
constexpr std::uint32_t S3M_ORDER_LIST = 0x60;

// Order-list values other than pattern numbers.
constexpr std::uint8_t ORDER_SKIP = 254;
constexpr std::uint8_t ORDER_END = 255;

// Instrument header layout.
constexpr std::uint32_t INSTRUMENT_SAMPLE_POINTER = 0x0E;
constexpr std::uint32_t INSTRUMENT_LENGTH = 0x10;
constexpr std::uint32_t INSTRUMENT_LOOP_BEGIN = 0x14;
constexpr std::uint32_t INSTRUMENT_LOOP_END = 0x18;
constexpr std::uint32_t INSTRUMENT_VOLUME = 0x1C;
constexpr std::uint32_t INSTRUMENT_FLAGS = 0x1F;
constexpr std::uint32_t INSTRUMENT_C2SPD = 0x20;
constexpr std::uint32_t INSTRUMENT_HEADER_READ = 0x22;  // bytes of a header the player reads
constexpr std::uint8_t INSTRUMENT_LOOPED = 0x01;

// PLAYER_LOAD_MODULE: the image of `length` bytes at `address`. true = failure.
bool loadModule(ProgramAddress address, std::uint32_t length);

// Positions the song at row 0 of the first pattern entry at or after
// `index`, going round to the start at the end marker. true = failure (no
// pattern in the whole list); the position is then left as it was.
bool seekOrder(std::uint32_t index);

// tempo * 50 / 125, rounded down.
constexpr std::uint32_t ticksPerSecondOfTempo(std::uint8_t tempo) { return tempo * 50u / 125u; }

// Where instrument `index` (counted from 0) has its header in the image, or
// nothing when the instrument cannot be used: beyond instrumentCount, a
// parapointer of 0, or a header that does not lie inside the image.
std::optional<std::uint32_t> instrumentHeaderOffset(const ModuleImage& image, std::uint32_t index);

// What a voice plays of an instrument, kept inside the image: the sample's
// first byte and its length and loop end limited to the bytes the image
// holds from there on.
struct SampleDescription {
  ProgramAddress data = 0;
  std::uint32_t length = 0;
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;  // 0 = not looped
};
SampleDescription describeSample(const ModuleImage& image, std::uint32_t headerOffset);

// The offset of the packed rows of pattern p, past its length word; a pattern
// that is missing (number beyond the pattern count, parapointer 0 or beyond
// the image) gives the image's end, where every row reads as empty.
std::uint32_t patternDataOffset(const ModuleImage& image, std::uint32_t p);

}  // namespace vorkel::player
