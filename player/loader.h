// The S3M module loader: takes a few header values into the song state,
// records the channel settings, fills C2SpdTable, marks unlooped samples in
// the image and positions the song at its first pattern. Nothing is copied.
#pragma once
#include <cstdint>
#include <optional>

#include "player/module_image.h"
#include "player/player_state.h"
#include "player/s3m_layout.h"

namespace vorkel::player {

// The module layout the player reads (player/s3m_layout.h).
using s3m::INSTRUMENT_C2SPD;
using s3m::INSTRUMENT_FLAGS;
using s3m::INSTRUMENT_LENGTH;
using s3m::INSTRUMENT_LOOP_BEGIN;
using s3m::INSTRUMENT_LOOP_END;
using s3m::INSTRUMENT_LOOPED;
using s3m::INSTRUMENT_SAMPLE_POINTER;
using s3m::INSTRUMENT_VOLUME;
using s3m::ORDER_END;
using s3m::ORDER_SKIP;
using s3m::S3M_CHANNEL_SETTINGS;
using s3m::S3M_INITIAL_SPEED;
using s3m::S3M_INITIAL_TEMPO;
using s3m::S3M_INSTRUMENT_COUNT;
using s3m::S3M_ORDER_COUNT;
using s3m::S3M_ORDER_LIST;
using s3m::S3M_PATTERN_COUNT;

// The bytes of an instrument header the player reads: up to C2SPD's low word.
constexpr std::uint32_t INSTRUMENT_HEADER_READ = INSTRUMENT_C2SPD + 2;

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
