// The software mixer of the Sound Blaster family: every channel's VoiceState
// resampled by its 32.32 step without interpolation, scaled by a volume
// table, summed in 16-bit accumulators around MIX_BIAS and turned into
// unsigned 8-bit output through one table that does amplification and
// clipping together. It runs the player's tick between frames, every
// samplesPerTick mixed frames (the number each tick returns).
#pragma once
#include <algorithm>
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

// The output byte of a frame's 16-bit sum: OutputTable's entry, sums
// beyond the table taking its ends' (our bound). OutputTable is 0 below lo,
// 255 from hi = lo + w on and (i - lo) * 256 div w between; with x the sum
// less lo, held to 0..w - 1, that is (x * ceil(2^31 / w)) >> 23 exactly
// for every w the table has (258 to 2048: the product's excess over
// x * 2^31 / w stays below x / 2^23, less than the 1 / w that the next
// multiple of 1 / 256 lies away). A clamp, a multiply and a shift: the
// conversion of a block runs in vector instructions, where a table takes a
// load per byte.
struct OutputLine {
  std::int32_t low;          // lo
  std::int32_t top;          // w - 1
  std::uint32_t multiplier;  // ceil(2^31 / w)
  std::uint8_t of(std::int16_t sum) const {
    const std::int32_t x = std::min(std::max(sum - low, 0), top);
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(x) * multiplier) >> 23);
  }
};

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
  // MixBuffer stands at MIX_BIAS between blocks: the conversion of a block
  // puts back every accumulator it takes.
  std::array<std::int16_t, MIX_BUFFER_WORDS> MixBuffer{};
  std::array<VolumeRow, VOLUME_LEVELS> VolumeTable{};
  std::array<std::uint8_t, OUTPUT_TABLE_SIZE> OutputTable{};
  // OutputTable as arithmetic, for the conversion to output bytes.
  OutputLine output{};
};

extern MixerState mixer;
void resetMixerState();

// Takes MixArea and DmaBuffer, fills DmaBuffer with silence and MixBuffer
// with MIX_BIAS, and builds the tables and the step layout for mono or
// stereo, as deviceState says.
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

// The output byte of a frame's 16-bit sum, as the conversion makes it.
inline std::uint8_t outputOf(std::int16_t sum) { return mixer.output.of(sum); }

}  // namespace vorkel::sound
