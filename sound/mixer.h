// The software mixer of the Sound Blaster family: every channel's VoiceState
// resampled by its 32.32 step without interpolation, scaled by a volume
// table, summed in 16-bit accumulators around MIX_BIAS and turned into
// unsigned 8-bit output through one table that does amplification and
// clipping together. It runs the player's tick between frames, every
// samplesPerTick mixed frames (the number each tick returns).
#pragma once
#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vorkel::sound {

using platform::ProgramAddress;

constexpr std::uint32_t MIX_AREA_BYTES = 0xF000;   // taken above 1 MB
constexpr std::uint32_t DMA_BLOCK_BYTES = 0x2000;  // taken below 1 MB
constexpr std::uint32_t DMA_BUFFER_BYTES = 4096;
constexpr std::uint32_t MIX_BUFFER_WORDS = 4096;  // one accumulator per output byte
constexpr std::uint32_t STEPS_PER_PASS = 1024;    // the unrolled mixing steps
constexpr std::int16_t MIX_BIAS = 0x400;          // an accumulator's silence
constexpr int VOLUME_LEVELS = 65;                 // levels 0..64
constexpr int OUTPUT_TABLE_SIZE = 2048;
constexpr std::uint8_t SILENCE = 0x80;

using VolumeRow = std::array<std::int16_t, 256>;

struct MixerState {
  ProgramAddress dmaBlock = 0;   // as allocLow gave it
  ProgramAddress dmaBuffer = 0;  // 4096 bytes inside one 64 KB page
  std::uint16_t dmaOffset = 0;   // physical address bits 0..15
  std::uint8_t dmaPage = 0;      // physical address bits 16..23
  // The mixing steps write the accumulator of frame k at word k * slotStride
  // from the pass's start: 1 in mono, 2 in stereo.
  std::uint32_t slotStride = 1;
  // Output frames to mix before the next tick.
  std::uint32_t samplesToTick = 0;

  // The tables of the mixer's area; no device reads them, so they live here.
  std::array<std::int16_t, MIX_BUFFER_WORDS> MixBuffer{};
  std::array<VolumeRow, VOLUME_LEVELS> VolumeTable{};
  std::array<std::uint8_t, OUTPUT_TABLE_SIZE> OutputTable{};
  // OutputTable for every 16-bit accumulator value, our bound for sums
  // beyond its ends built in: one lookup per output byte, no tests.
  std::array<std::uint8_t, 65536> ClampedOutput{};
};

extern MixerState mixer;
void resetMixerState();

// Takes MixArea and DmaBuffer, fills DmaBuffer with silence and builds the
// tables and the step layout for mono or stereo, as deviceState says.
// true = failure (a block could not be had).
bool allocateSoundBuffers();
// VolumeTable and OutputTable from deviceState.amplification.
void buildMixTables();

// Fills DmaBuffer[offset .. offset + bytes - 1] with new output; offset and
// bytes are multiples of 4, bytes at most 4096.
void mixBlock(std::uint32_t offset, std::uint32_t bytes);
// Mixes n frames of every channel into MixBuffer from word `out` on and
// returns `out` advanced by n frames.
std::uint32_t mixChannels(std::uint32_t n, std::uint32_t out);

// The accumulator value that OutputTable maps a frame's sum to: our bound
// for sums beyond the table.
constexpr int clampMixIndex(int sum) {
  return sum < 0 ? 0 : (sum > OUTPUT_TABLE_SIZE - 1 ? OUTPUT_TABLE_SIZE - 1 : sum);
}

}  // namespace vorkel::sound
