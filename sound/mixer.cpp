#include "sound/mixer.h"

#include <algorithm>
#include <span>

#include "player/player_state.h"
#include "player/sequencer.h"

namespace vorkel::sound {

using player::channels;
using player::song;
using player::voices;

MixerState mixer;

void resetMixerState() { mixer = MixerState{}; }

namespace {

constexpr std::uint32_t kPageMask = 0xFFFF;
constexpr std::uint32_t kDmaBufferMaxStart = 0xF000;  // a start above this would cross a 64 KB page
constexpr std::uint32_t kDmaBufferShift = 0x1000;
constexpr std::uint32_t kPassOverrun = 128;  // bytes a pass may step past the end
constexpr std::uint8_t kAmplificationBits = 0x7F;
constexpr std::uint32_t kMinAmplification = 16;
constexpr std::uint32_t kLinearSpan = 32768;  // OutputTable's linear width is 32768 / m

bool stereoMixing() { return mixer.slotStride == 2; }

// The module image as the mixer reads samples: bytes outside it are silence.
struct SampleSource {
  std::span<const std::uint8_t> image;
  ProgramAddress base = 0;

  std::uint8_t at(std::uint32_t address) const {
    const std::uint32_t offset = address - base;
    return offset < image.size() ? image[offset] : SILENCE;
  }
};

SampleSource currentSource() {
  if (song.moduleLength == 0 || !platform::readable(song.moduleBase, song.moduleLength)) return {{}, song.moduleBase};
  return {platform::bytes(song.moduleBase, song.moduleLength), song.moduleBase};
}

// One pass of mixing steps with every read inside the image: a byte load,
// the volume row's lookup and a 16-bit add into the frame's slot, the
// position moving on by the 32.32 step. The integer and fraction parts sit
// in one 64-bit word, so the fraction's carry reaches the integer step by
// itself.
template <std::uint32_t kStride>
void runStepsInImage(std::int16_t* slots, const VolumeRow& row, const std::uint8_t* src, std::uint32_t frac,
                     std::uint64_t step, std::uint32_t n) {
  std::uint64_t pos = frac;
  const std::int16_t* volume = row.data();
#pragma GCC unroll 4
  for (std::uint32_t k = 0; k < n; ++k) {
    slots[k * kStride] = static_cast<std::int16_t>(slots[k * kStride] + volume[src[pos >> 32]]);
    pos += step;
  }
}

// The same pass where it touches the image's end: the source address wraps
// in 32 bits as the program's address does, and each byte is bounded.
void runStepsAtEdge(std::int16_t* slots, std::uint32_t stride, const VolumeRow& row, const SampleSource& source,
                    std::uint32_t src, std::uint32_t frac, std::uint32_t stepInteger, std::uint32_t stepFraction,
                    std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint8_t s = source.at(src);
    const std::uint32_t sum = frac + stepFraction;
    const std::uint32_t carry = sum < frac ? 1 : 0;
    frac = sum;
    src += stepInteger + carry;
    slots[k * stride] = static_cast<std::int16_t>(slots[k * stride] + row[s]);
  }
}

struct PassResult {
  std::uint32_t src;
  std::uint32_t frac;
};

// Runs steps 0 .. n - 1 from src and frac with level L into the slots.
PassResult runPass(std::int16_t* slots, const VolumeRow& row, const SampleSource& source, std::uint32_t src,
                   std::uint32_t frac, std::uint32_t stepInteger, std::uint32_t stepFraction, std::uint32_t n) {
  const std::uint64_t fracSum = static_cast<std::uint64_t>(frac) + static_cast<std::uint64_t>(n) * stepFraction;
  const PassResult end{static_cast<std::uint32_t>(src + static_cast<std::uint64_t>(n) * stepInteger + (fracSum >> 32)),
                       static_cast<std::uint32_t>(fracSum)};
  // The pass's reads are bounded once: from its first byte to its last.
  const std::uint64_t lastFrac = static_cast<std::uint64_t>(frac) + static_cast<std::uint64_t>(n - 1) * stepFraction;
  const std::uint64_t lastRead = static_cast<std::uint64_t>(n - 1) * stepInteger + (lastFrac >> 32);
  const std::uint32_t first = src - source.base;
  if (first < source.image.size() && lastRead < source.image.size() - first) {
    const std::uint64_t step = static_cast<std::uint64_t>(stepInteger) << 32 | stepFraction;
    const std::uint8_t* at = source.image.data() + first;
    if (mixer.slotStride == 2) {
      runStepsInImage<2>(slots, row, at, frac, step, n);
    } else {
      runStepsInImage<1>(slots, row, at, frac, step, n);
    }
  } else {
    runStepsAtEdge(slots, mixer.slotStride, row, source, src, frac, stepInteger, stepFraction, n);
  }
  return end;
}

// What a frame's accumulator value becomes in the output.
std::uint8_t outputOf(int sum) { return mixer.OutputTable[clampMixIndex(sum)]; }

void convertMono(std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = outputOf(mixer.MixBuffer[i]);
}

// Each side carries 5/4 of its own channels and 1/2 of the other side's;
// the shift divides toward minus infinity.
void convertStereo(std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    const int a = static_cast<std::int16_t>(mixer.MixBuffer[i] - MIX_BIAS);
    const int b = static_cast<std::int16_t>(mixer.MixBuffer[i + 1] - MIX_BIAS);
    out[i] = outputOf(MIX_BIAS + ((5 * a + 2 * b) >> 2));
    out[i + 1] = outputOf(MIX_BIAS + ((5 * b + 2 * a) >> 2));
  }
}

}  // namespace

bool allocateSoundBuffers() {
  const auto high = platform::allocHigh(MIX_AREA_BYTES);
  if (!high) return true;
  mixer.mixAreaBlock = *high;
  mixer.mixArea = (*high + MIX_AREA_ALIGN) & ~(MIX_AREA_ALIGN - 1);

  const auto low = platform::allocLow(DMA_BLOCK_BYTES);
  if (!low) return true;
  mixer.dmaBlock = *low;
  const std::uint32_t blockPhysical = *low + platform::codeBase();
  mixer.dmaBuffer = (blockPhysical & kPageMask) > kDmaBufferMaxStart ? *low + kDmaBufferShift : *low;
  const std::uint32_t physical = mixer.dmaBuffer + platform::codeBase();
  mixer.dmaOffset = static_cast<std::uint16_t>(physical & kPageMask);
  mixer.dmaPage = static_cast<std::uint8_t>(physical >> 16);

  auto ring = platform::bytes(mixer.dmaBuffer, DMA_BUFFER_BYTES);
  std::fill(ring.begin(), ring.end(), SILENCE);
  buildMixTables();
  buildStepCode();
  return false;
}

void buildMixTables() {
  if (player::player.deviceKind == player::DEVICE_ULTRASOUND) return;
  // VolumeTable[L][s] = (s - 128) * L / 64, truncated toward zero.
  for (int level = 0; level < VOLUME_LEVELS; ++level)
    for (int s = 0; s < 256; ++s) mixer.VolumeTable[level][s] = static_cast<std::int16_t>((s - 128) * level / 64);

  // m = amplification AND 7Fh, at least 16; w = 32768 div m is the linear
  // range, centred on MIX_BIAS: lo = (2048 - w) >> 1, hi = lo + w; 0 below,
  // 255 from hi on, (i - lo) * 256 div w between.
  std::uint32_t m = player::player.amplification & kAmplificationBits;
  if (m < kMinAmplification) m = kMinAmplification;
  const std::uint32_t w = kLinearSpan / m;
  const std::uint32_t lo = (OUTPUT_TABLE_SIZE - w) >> 1;
  const std::uint32_t hi = lo + w;
  for (std::uint32_t i = 0; i < OUTPUT_TABLE_SIZE; ++i) {
    if (i < lo) {
      mixer.OutputTable[i] = 0;
    } else if (i >= hi) {
      mixer.OutputTable[i] = 255;
    } else {
      mixer.OutputTable[i] = static_cast<std::uint8_t>((i - lo) * 256 / w);
    }
  }
}

void buildStepCode() { mixer.slotStride = (player::player.playerFlags & player::STEREO) ? 2 : 1; }

VoiceMixResult mixVoice(int ch, std::uint32_t count, std::uint32_t out) {
  const bool looped = voices.loopEnd[ch] != 0;
  const std::uint32_t end = looped ? voices.loopEnd[ch] : voices.sampleLength[ch];
  const std::uint32_t stepInteger = voices.stepInteger[ch];
  const std::uint32_t stepFraction = voices.stepFraction[ch];
  const SampleSource source = currentSource();
  std::uint32_t position = voices.samplePosition[ch];
  std::uint32_t frac = voices.positionFraction[ch];
  if (count == 0) return {out, false};

  for (;;) {
    // Quirk: a pass runs as long as its integer steps stay within 128 bytes
    // past the end, so the last pass before an end or a loop point plays on
    // into the bytes behind it; the end is looked at only between passes.
    std::uint32_t pass = count;
    if (stepInteger != 0) {
      const std::uint32_t k = (end - position + kPassOverrun) / stepInteger;
      if (k == 0) return {out, true};
      if (k < count) pass = k;
    }
    // The level is read at the start of every pass.
    const int level = std::min<int>((channels[ch].volume * player::player.globalVolume) >> 6, VOLUME_LEVELS - 1);
    const PassResult r = runPass(mixer.MixBuffer.data() + out, mixer.VolumeTable[level], source,
                                 voices.sampleData[ch] + position, frac, stepInteger, stepFraction, pass);
    out += pass * mixer.slotStride;
    position = r.src - voices.sampleData[ch];
    frac = r.frac;
    voices.samplePosition[ch] = position;
    voices.positionFraction[ch] = frac;
    count -= pass;

    if (position >= end) {
      if (!looped) return {out, true};
      // A loop that starts at or behind its end has no length to go round.
      if (voices.loopStart[ch] >= end) return {out, true};
      const std::uint32_t loopLength = end - voices.loopStart[ch];
      // Back by whole loop lengths until the position is below the end.
      position -= ((position - end) / loopLength + 1) * loopLength;
      voices.samplePosition[ch] = position;
    }
    if (count == 0) return {out, false};
  }
}

std::uint32_t mixChannels(std::uint32_t n, std::uint32_t out) {
  const int channelCount = std::min<int>(song.channelCount, player::kChannelCount);
  for (int ch = 0; ch < channelCount; ++ch) {
    if ((voices.voiceActive[ch] & channels[ch].enabled) == 0) {
      voices.voiceActive[ch] = 0;
      continue;
    }
    std::uint32_t o = out + (stereoMixing() && channels[ch].rightSide ? 1 : 0);
    for (std::uint32_t left = n; left > 0;) {
      const std::uint32_t k = std::min(left, STEPS_PER_PASS);
      const VoiceMixResult r = mixVoice(ch, k, o);
      o = r.out;
      if (r.ended) {
        voices.voiceActive[ch] = 0;
        break;
      }
      left -= k;
    }
  }
  return out + n * mixer.slotStride;
}

void mixBlock(std::uint32_t offset, std::uint32_t bytes) {
  std::fill_n(mixer.MixBuffer.begin(), bytes, MIX_BIAS);
  const std::uint32_t frames = bytes / mixer.slotStride;
  std::uint32_t remaining = frames;
  std::uint32_t out = 0;
  auto& sequencer = player::sequencer;

  std::uint32_t n = std::min(sequencer.samplesToTick, remaining);
  if (n > 0) out = mixChannels(n, out);
  while (n != remaining) {
    remaining -= n;
    player::playerTick();  // samplesToTick = samplesPerTick again
    // A tick length of 0 would never get through the block: the rest is
    // mixed without further ticks.
    n = sequencer.samplesToTick == 0 ? remaining : std::min(sequencer.samplesToTick, remaining);
    out = mixChannels(n, out);
  }
  sequencer.samplesToTick -= std::min(n, sequencer.samplesToTick);

  auto ring = platform::bytes(mixer.dmaBuffer + offset, bytes);
  if (stereoMixing()) {
    convertStereo(ring);
  } else {
    convertMono(ring);
  }
}

}  // namespace vorkel::sound
