#include "sound/mixer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "machine/loop_width.h"
#include "sound/device.h"

namespace vorkel::sound {

MixerState mixer;

void resetMixerState() {
  // In place: a temporary of the tables' size and its copy would cost more
  // than the start of a short render.
  std::destroy_at(&mixer);
  std::construct_at(&mixer);
}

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
  const DeviceState& d = deviceState;
  if (d.moduleLength == 0 || !platform::readable(d.moduleBase, d.moduleLength)) return {{}, d.moduleBase};
  return {platform::bytes(d.moduleBase, d.moduleLength), d.moduleBase};
}

// Where a stretch of n steps from src and frac leaves the position: the
// fraction's carries added to the integer steps, the address in 32 bits.
struct Position {
  std::uint32_t src;  // address of the next sample byte
  std::uint32_t frac;
};
struct Step {
  std::uint32_t integer;
  std::uint32_t fraction;
};

Position after(Position p, Step step, std::uint32_t n) {
  const std::uint64_t fracSum = static_cast<std::uint64_t>(p.frac) + static_cast<std::uint64_t>(n) * step.fraction;
  return {static_cast<std::uint32_t>(p.src + static_cast<std::uint64_t>(n) * step.integer + (fracSum >> 32)),
          static_cast<std::uint32_t>(fracSum)};
}

// The host address of the stretch's first byte if all its n reads lie inside
// the image, else null: bounded once, from the first byte to the last.
const std::uint8_t* inImage(const SampleSource& source, Position p, Step step, std::uint32_t n) {
  const std::uint64_t lastFrac = static_cast<std::uint64_t>(p.frac) + static_cast<std::uint64_t>(n - 1) * step.fraction;
  const std::uint64_t lastRead = static_cast<std::uint64_t>(n - 1) * step.integer + (lastFrac >> 32);
  const std::uint32_t first = p.src - source.base;
  if (first < source.image.size() && lastRead < source.image.size() - first) return source.image.data() + first;
  return nullptr;
}

// The mixing steps of one voice: a byte load, the volume row's lookup and a
// 16-bit add into the frame's slot. The position from the stretch's first
// byte in 32.32 as one 64-bit number, its step likewise: one add a frame
// carries the fraction into the whole bytes. Inside the image the offset
// cannot pass 32 bits, so the sum never leaves 64.
constexpr std::uint64_t wholeStep(Step step) { return std::uint64_t{step.integer} << 32 | step.fraction; }

template <std::uint32_t kStride>
void stepsInImage(std::int16_t* slots, const std::int16_t* row, const std::uint8_t* src, std::uint32_t frac, Step step,
                  std::uint32_t n) {
  std::uint64_t at = frac;
  const std::uint64_t by = wholeStep(step);
#pragma GCC unroll 4
  for (std::uint32_t k = 0; k < n; ++k) {
    slots[k * kStride] = static_cast<std::int16_t>(slots[k * kStride] + row[src[at >> 32]]);
    at += by;
  }
}

// Two voices of the same side at once: one add into each slot for both.
// 16-bit sums wrap alike in any order, so the slots end as if the voices
// had been mixed one after the other.
template <std::uint32_t kStride>
void pairInImage(std::int16_t* slots, const std::int16_t* rowA, const std::uint8_t* a, std::uint32_t fracA, Step stepA,
                 const std::int16_t* rowB, const std::uint8_t* b, std::uint32_t fracB, Step stepB, std::uint32_t n) {
  std::uint64_t atA = fracA, atB = fracB;
  const std::uint64_t byA = wholeStep(stepA), byB = wholeStep(stepB);
#pragma GCC unroll 4
  for (std::uint32_t k = 0; k < n; ++k) {
    slots[k * kStride] = static_cast<std::int16_t>(slots[k * kStride] + rowA[a[atA >> 32]] + rowB[b[atB >> 32]]);
    atA += byA;
    atB += byB;
  }
}

// The steps where a stretch touches the image's end: the source address
// wraps in 32 bits as the program's address does, each byte is bounded.
void stepsAtEdge(std::int16_t* slots, std::uint32_t stride, const std::int16_t* row, const SampleSource& source,
                 Position p, Step step, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint8_t s = source.at(p.src);
    const std::uint32_t sum = p.frac + step.fraction;
    const std::uint32_t carry = sum < p.frac ? 1 : 0;
    p.frac = sum;
    p.src += step.integer + carry;
    slots[k * stride] = static_cast<std::int16_t>(slots[k * stride] + row[s]);
  }
}

// One channel's way through the frames of a mixChannels call: its passes,
// each as long as it can be up to the end (plus the overrun), cut where a
// mixVoice call of at most 1024 frames ends, with the end and the loop
// looked at between passes only.
class VoiceCursor {
 public:
  VoiceCursor(int ch, std::uint32_t frames, std::uint32_t slot)
      : ch_(ch),
        looped_(voices.loopEnd[ch] != 0),
        end_(looped_ ? voices.loopEnd[ch] : voices.sampleLength[ch]),
        step_{voices.stepInteger[ch], voices.stepFraction[ch]},
        slot_(slot),
        framesLeft_(frames),
        callLeft_(std::min(frames, STEPS_PER_PASS)),
        at_{voices.sampleData[ch] + voices.samplePosition[ch], voices.positionFraction[ch]} {
    if (framesLeft_ > 0) startPass();
  }

  int channel() const { return ch_; }
  bool live() const { return !ended_ && passLeft_ > 0; }
  bool ended() const { return ended_; }
  std::uint32_t passLeft() const { return passLeft_; }
  std::uint32_t slot() const { return slot_; }
  Position at() const { return at_; }
  Step step() const { return step_; }
  const std::int16_t* row() const { return row_; }
  int level() const { return level_; }

  // m frames of the current pass have been mixed.
  void advance(std::uint32_t m) {
    at_ = after(at_, step_, m);
    slot_ += m * mixer.slotStride;
    passLeft_ -= m;
    framesLeft_ -= m;
    callLeft_ -= m;
    if (passLeft_ == 0) finishPass();
  }

 private:
  void startPass() {
    // Quirk: a pass runs as long as its integer steps stay within 128 bytes
    // past the end, so the last pass before an end or a loop point plays on
    // into the bytes behind it; the end is looked at only between passes.
    passLeft_ = callLeft_;
    if (step_.integer != 0) {
      const std::uint32_t position = at_.src - voices.sampleData[ch_];
      const std::uint32_t k = (end_ - position + kPassOverrun) / step_.integer;
      if (k == 0) {
        ended_ = true;
        passLeft_ = 0;
        return;
      }
      passLeft_ = std::min(passLeft_, k);
    }
    // The level is read at the start of every pass.
    level_ = std::min<int>((deviceState.channels[ch_].volume * deviceState.globalVolume) >> 6, VOLUME_LEVELS - 1);
    row_ = mixer.VolumeTable[level_].data();
  }

  void finishPass() {
    std::uint32_t position = at_.src - voices.sampleData[ch_];
    if (position >= end_) {
      // A loop that starts at or behind its end has no length to go round.
      if (!looped_ || voices.loopStart[ch_] >= end_) {
        ended_ = true;
      } else {
        // Back by whole loop lengths until the position is below the end.
        const std::uint32_t loopLength = end_ - voices.loopStart[ch_];
        position -= ((position - end_) / loopLength + 1) * loopLength;
        at_.src = voices.sampleData[ch_] + position;
      }
    }
    voices.samplePosition[ch_] = position;
    voices.positionFraction[ch_] = at_.frac;
    if (ended_ || framesLeft_ == 0) return;
    if (callLeft_ == 0) callLeft_ = std::min(framesLeft_, STEPS_PER_PASS);
    startPass();
  }

  int ch_;
  bool looped_;
  std::uint32_t end_;
  Step step_;
  std::uint32_t slot_;
  std::uint32_t framesLeft_;  // of the mixChannels call
  std::uint32_t callLeft_;    // of the current mixVoice call, at most 1024
  Position at_;
  std::uint32_t passLeft_ = 0;
  const std::int16_t* row_ = nullptr;
  int level_ = 0;
  bool ended_ = false;
};

// How many of n steps from p, whose first read lies `first` bytes into the
// image, read inside it: the reads only move forward, so these come first.
std::uint32_t stepsInside(std::uint32_t first, std::uint32_t size, Position p, Step step, std::uint32_t n) {
  // Step j reads (frac + j * S) >> 32 bytes on, S the step in 32.32; it is
  // inside while that is below size - first, so while j * S stays below
  // the room left (all of it in 64 bits).
  const std::uint64_t whole = (std::uint64_t{step.integer} << 32) | step.fraction;
  if (whole == 0) return n;
  const std::uint64_t room = (std::uint64_t{size - first} << 32) - p.frac;
  const std::uint64_t inside = room / whole + (room % whole != 0 ? 1 : 0);
  return inside < n ? static_cast<std::uint32_t>(inside) : n;
}

#if defined(__x86_64__)
// A voice that steps less than two bytes a frame reads 64 frames' bytes
// from the 128 at its block's first: a byte permute of two registers picks
// them out of that window (kept inside the image), the volume row's entries are
// worked out as VolumeTable has them, (s - 128) * level / 64 truncated
// toward zero, and 32 slots take one add (every other slot in stereo, the
// zero between them added to the other side). The 16-bit sums wrap as the
// plain loop's do. Gives the frames done, a multiple of 64. (GCC 12's
// AVX-512 intrinsics start from an undefined vector, which its
// uninitialised-use warning takes for a fault.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint32_t slowStepsAvx512(
    std::int16_t* slots, std::uint32_t stride, int level, const std::uint8_t* src, std::uint64_t room,
    std::uint32_t frac, std::uint64_t by, std::uint32_t n) {
  alignas(64) std::uint64_t lanes[8];
  for (std::uint64_t j = 0; j < 8; ++j) lanes[j] = j * by;
  const __m512i lane = _mm512_load_si512(lanes);
  const __m512i eight = _mm512_set1_epi64(static_cast<long long>(8 * by));
  const __m512i scale = _mm512_set1_epi16(static_cast<short>(level));
  const __m512i half = _mm512_set1_epi16(128);
  const __m512i roundDown = _mm512_set1_epi16(63);
  // A side's slots: with the other side's between them in stereo, where the
  // right side's come second in each pair.
  const std::uint32_t side = stride == 2 ? static_cast<std::uint32_t>(slots - mixer.MixBuffer.data()) & 1 : 0;
  std::int16_t* pairs = slots - side;
  std::uint64_t at = frac;  // 32.32 from src
  std::uint32_t k = 0;
  for (; k + 64 <= n; k += 64) {
    const std::uint64_t first = at >> 32;
    if (first + 128 > room) break;
    __m512i pos = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(at & 0xFFFFFFFFu)), lane);
    __m128i eights[8];
    for (__m128i& e : eights) {
      e = _mm512_cvtepi64_epi8(_mm512_srli_epi64(pos, 32));
      pos = _mm512_add_epi64(pos, eight);
    }
    __m512i indices = _mm512_castsi128_si512(_mm_unpacklo_epi64(eights[0], eights[1]));
    indices = _mm512_inserti32x4(indices, _mm_unpacklo_epi64(eights[2], eights[3]), 1);
    indices = _mm512_inserti32x4(indices, _mm_unpacklo_epi64(eights[4], eights[5]), 2);
    indices = _mm512_inserti32x4(indices, _mm_unpacklo_epi64(eights[6], eights[7]), 3);
    const __m512i bytes = _mm512_permutex2var_epi8(_mm512_loadu_si512(src + first), indices,
                                                   _mm512_loadu_si512(src + first + 64));
    for (int h = 0; h < 2; ++h) {
      const __m256i part = h == 0 ? _mm512_castsi512_si256(bytes) : _mm512_extracti64x4_epi64(bytes, 1);
      __m512i v = _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_cvtepu8_epi16(part), half), scale);
      v = _mm512_srai_epi16(_mm512_add_epi16(v, _mm512_and_si512(_mm512_srai_epi16(v, 15), roundDown)), 6);
      const std::uint32_t f = k + 32 * static_cast<std::uint32_t>(h);
      if (stride == 1) {
        __m512i* at16 = reinterpret_cast<__m512i*>(slots + f);
        _mm512_storeu_si512(at16, _mm512_add_epi16(_mm512_loadu_si512(at16), v));
        continue;
      }
      for (int q = 0; q < 2; ++q) {
        const __m256i sixteen = q == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1);
        __m512i spread = _mm512_cvtepu16_epi32(sixteen);  // each value, then a zero
        if (side == 1) spread = _mm512_slli_epi32(spread, 16);
        __m512i* at32 = reinterpret_cast<__m512i*>(pairs + 2 * (f + 16 * static_cast<std::uint32_t>(q)));
        _mm512_storeu_si512(at32, _mm512_add_epi16(_mm512_loadu_si512(at32), spread));
      }
    }
    at += 64 * by;
  }
  return k;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Whether a voice's steps inside the image may go 64 frames at a time.
bool slowAndWide(const VoiceCursor& v) {
#if defined(__x86_64__)
  return v.step().integer < 2 && machine::wideLoopsRun() == machine::LoopWidth::kAvx512;
#else
  (void)v;
  return false;
#endif
}

// The steps of one voice inside the image, from src on; where the loops
// may be that wide, a voice slower than two bytes a frame takes the byte
// permute of AVX-512 for whole blocks of 64 frames.
void stepsInImageOf(std::int16_t* slots, const VoiceCursor& v, const SampleSource& source, const std::uint8_t* src,
                    std::uint32_t frac, std::uint32_t m) {
  Step step = v.step();
#if defined(__x86_64__)
  if (m >= 64 && slowAndWide(v)) {
    const auto room = static_cast<std::uint64_t>(source.image.data() + source.image.size() - src);
    const std::uint64_t by = wholeStep(step);
    const std::uint32_t done = slowStepsAvx512(slots, mixer.slotStride, v.level(), src, room, frac, by, m);
    const std::uint64_t at = frac + static_cast<std::uint64_t>(done) * by;
    src += at >> 32;
    frac = static_cast<std::uint32_t>(at);
    slots += done * mixer.slotStride;
    m -= done;
  }
#else
  (void)source;
#endif
  if (mixer.slotStride == 2) {
    stepsInImage<2>(slots, v.row(), src, frac, step, m);
  } else {
    stepsInImage<1>(slots, v.row(), src, frac, step, m);
  }
}

// A stretch that reaches past the image's end: its steps inside in the
// fast loop; those behind the end read silence, which adds 0 at every
// level (VolumeTable's entry 80h is 0), so they add nothing, as long as the
// program's 32-bit address has not wrapped round to the image again; where
// it has, each byte is bounded.
void mixStretch(std::int16_t* slots, const VoiceCursor& v, const SampleSource& source, std::uint32_t m) {
  const Position p = v.at();
  const Step step = v.step();
  if (const std::uint8_t* src = inImage(source, p, step, m)) return stepsInImageOf(slots, v, source, src, p.frac, m);
  const std::uint32_t first = p.src - source.base;
  const auto size = static_cast<std::uint32_t>(source.image.size());
  std::uint32_t inside = 0;
  if (first < size) {
    inside = stepsInside(first, size, p, step, m);
    stepsInImageOf(slots, v, source, source.image.data() + first, p.frac, inside);
  }
  const std::uint64_t lastFrac = static_cast<std::uint64_t>(p.frac) + static_cast<std::uint64_t>(m - 1) * step.fraction;
  const std::uint64_t lastRead = static_cast<std::uint64_t>(m - 1) * step.integer + (lastFrac >> 32);
  if (first + lastRead <= 0xFFFFFFFFu) return;
  stepsAtEdge(slots + inside * mixer.slotStride, mixer.slotStride, v.row(), source, after(p, step, inside), step,
              m - inside);
}

void mixAlone(VoiceCursor& v, const SampleSource& source) {
  while (v.live()) {
    const std::uint32_t m = v.passLeft();
    mixStretch(mixer.MixBuffer.data() + v.slot(), v, source, m);
    v.advance(m);
  }
}

// Two voices that write the same slots, as long as both play.
void mixPair(VoiceCursor& a, VoiceCursor& b, const SampleSource& source) {
  while (a.live() && b.live()) {
    const std::uint32_t m = std::min(a.passLeft(), b.passLeft());
    std::int16_t* slots = mixer.MixBuffer.data() + a.slot();
    const std::uint8_t* srcA = inImage(source, a.at(), a.step(), m);
    const std::uint8_t* srcB = inImage(source, b.at(), b.step(), m);
    // Two voices that each go 64 frames at a time do so one after the other.
    if (srcA && srcB && !(slowAndWide(a) && slowAndWide(b))) {
      if (mixer.slotStride == 2) {
        pairInImage<2>(slots, a.row(), srcA, a.at().frac, a.step(), b.row(), srcB, b.at().frac, b.step(), m);
      } else {
        pairInImage<1>(slots, a.row(), srcA, a.at().frac, a.step(), b.row(), srcB, b.at().frac, b.step(), m);
      }
    } else {
      mixStretch(slots, a, source, m);
      mixStretch(slots, b, source, m);
    }
    a.advance(m);
    b.advance(m);
  }
  mixAlone(a, source);
  mixAlone(b, source);
}

// The conversions copy the line's three numbers first: the output bytes
// may alias anything, and the loops should not read them back every byte.
// Each sum they take goes back to MIX_BIAS, so MixBuffer stands at silence
// between blocks and a block need not clear it first. Built for AVX2 too
// where the CPU has it: 32-bit multiplies are a single instruction there,
// several in plain x86-64.
VORKEL_AVX2_CLONES void convertMono(std::span<std::uint8_t> out) {
  const OutputLine line = mixer.output;
  std::int16_t* sums = mixer.MixBuffer.data();
  std::uint8_t* bytes = out.data();
  for (std::size_t i = 0; i < out.size(); ++i) {
    bytes[i] = line.of(sums[i]);
    sums[i] = MIX_BIAS;
  }
}

// Each side carries 5/4 of its own channels and 1/2 of the other side's;
// the shift divides toward minus infinity; the sum is taken by its 16 bits
// (the sums of 32 voices stay well inside them).
VORKEL_AVX2_CLONES void convertStereo(std::span<std::uint8_t> out) {
  const OutputLine line = mixer.output;
  std::int16_t* sums = mixer.MixBuffer.data();
  std::uint8_t* bytes = out.data();
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    const int a = static_cast<std::int16_t>(sums[i] - MIX_BIAS);
    const int b = static_cast<std::int16_t>(sums[i + 1] - MIX_BIAS);
    sums[i] = sums[i + 1] = MIX_BIAS;
    bytes[i] = line.of(static_cast<std::int16_t>(MIX_BIAS + ((5 * a + 2 * b) >> 2)));
    bytes[i + 1] = line.of(static_cast<std::int16_t>(MIX_BIAS + ((5 * b + 2 * a) >> 2)));
  }
}

}  // namespace

bool allocateSoundBuffers() {
  // The program's mixing area: its tables live in MixerState, but the block
  // is still taken, so a PC short of memory above 1 MB fails here, as the
  // program does.
  if (!platform::allocHigh(MIX_AREA_BYTES)) return true;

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
  mixer.MixBuffer.fill(MIX_BIAS);
  buildMixTables();
  mixer.slotStride = deviceState.stereo ? 2 : 1;
  return false;
}

void buildMixTables() {
  // VolumeTable[L][s] = (s - 128) * L / 64, truncated toward zero.
  for (int level = 0; level < VOLUME_LEVELS; ++level)
    for (int s = 0; s < 256; ++s) mixer.VolumeTable[level][s] = static_cast<std::int16_t>((s - 128) * level / 64);

  // m = amplification AND 7Fh, at least 16; w = 32768 div m is the linear
  // range, centred on MIX_BIAS: lo = (2048 - w) >> 1, hi = lo + w; 0 below,
  // 255 from hi on, (i - lo) * 256 div w between.
  std::uint32_t m = deviceState.amplification & kAmplificationBits;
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
  mixer.output = {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(w - 1),
                  static_cast<std::uint32_t>(((std::uint64_t{1} << 31) + w - 1) / w)};
}

std::uint32_t mixChannels(std::uint32_t n, std::uint32_t out) {
  const int channelCount = std::min<int>(deviceState.channelCount, kVoiceCount);
  const auto& channels = deviceState.channels;
  const SampleSource source = currentSource();
  // Voices that write the same slots are mixed two at a time; the order in
  // which voices are added does not change a 16-bit sum.
  std::optional<VoiceCursor> waiting[2];
  for (int ch = 0; ch < channelCount; ++ch) {
    if ((voices.voiceActive[ch] & channels[ch].enabled) == 0) {
      voices.voiceActive[ch] = 0;
      continue;
    }
    const int side = stereoMixing() && channels[ch].rightSide ? 1 : 0;
    VoiceCursor v(ch, n, out + side);
    if (!waiting[side]) {
      waiting[side].emplace(v);
      continue;
    }
    mixPair(*waiting[side], v, source);
    for (VoiceCursor* c : {&*waiting[side], &v})
      if (c->ended()) voices.voiceActive[c->channel()] = 0;
    waiting[side].reset();
  }
  for (auto& w : waiting) {
    if (!w) continue;
    mixAlone(*w, source);
    if (w->ended()) voices.voiceActive[w->channel()] = 0;
  }
  return out + n * mixer.slotStride;
}

void mixBlock(std::uint32_t offset, std::uint32_t bytes) {
  // MixBuffer stands at MIX_BIAS: the last conversion put it back.
  const std::uint32_t frames = bytes / mixer.slotStride;
  std::uint32_t remaining = frames;
  std::uint32_t out = 0;

  std::uint32_t n = std::min(mixer.samplesToTick, remaining);
  if (n > 0) out = mixChannels(n, out);
  while (n != remaining) {
    remaining -= n;
    mixer.samplesToTick = runPlayerTick();
    // A tick length of 0 would never get through the block: the rest is
    // mixed without further ticks.
    n = mixer.samplesToTick == 0 ? remaining : std::min(mixer.samplesToTick, remaining);
    out = mixChannels(n, out);
  }
  mixer.samplesToTick -= std::min(n, mixer.samplesToTick);

  auto ring = platform::bytes(mixer.dmaBuffer + offset, bytes);
  if (stereoMixing()) {
    convertStereo(ring);
  } else {
    convertMono(ring);
  }
}

}  // namespace vorkel::sound
