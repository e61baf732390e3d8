#include "fx/tunnel_renderers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "machine/loop_width.h"
#include "resources/resources.h"

namespace vorkel::fx {

namespace {

// On x86-64 the passes also come built for AVX2, chosen when a pass starts
// if the loops may be that wide (machine/loop_width.h); the same integer
// steps either way, so the same pixels. (The web build has loops of its
// own for WebAssembly's vectors.)
#if defined(__x86_64__)
#define VORKEL_AVX2 1
#define VORKEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

bool takeWideLoops() {
#if defined(VORKEL_AVX2)
  return machine::wideLoopsRun() >= machine::LoopWidth::kAvx2;
#else
  return false;
#endif
}

constexpr double kTableAmplitude = 2047.0;

// 2047 sin(2 pi i / 8192) or 2047 cos(...), rounded to the nearest integer.
std::array<std::int32_t, kAngleSteps> makeTable(double (*wave)(double)) {
  std::array<std::int32_t, kAngleSteps> table{};
  for (std::uint32_t i = 0; i < kAngleSteps; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / kAngleSteps;
    table[i] = static_cast<std::int32_t>(std::lround(kTableAmplitude * wave(angle)));
  }
  return table;
}

double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }

// The swirl's fixed numbers: the displacement square is centred 30 below the
// origin; a sine entry shifted right by 3 is its half side (-256..255); a
// rotated point is scaled back by 2048 (shift 11); the top edge of the
// square spans the 320 pixels of a row, its left edge 240 rows.
// Quirk: 240, not 200: the screen shows only the top 200 of those rows, so
// the square never reaches the bottom of the screen. The look of the swirl
// depends on it.
constexpr std::int32_t kSwirlCentreY = 30;
constexpr int kHalfSideShift = 3;
constexpr int kRotationShift = 11;
constexpr std::int32_t kFractionOne = 65536;
constexpr std::int32_t kPixelStepDivisor = 320;
constexpr std::int32_t kRowStepDivisor = 240;

constexpr std::uint32_t kTextureTexels = 256 * 256;

static_assert(std::endian::native == std::endian::little, "map words are read as little-endian 16-bit loads");

// One row at a time, in three short loops that each do one kind of work:
// the texel indices (byte additions, which the compiler turns into vector
// adds), the texel reads (the one gather), and the saturating adds into the
// frame buffer (vector adds again). Per pixel that is still one map word,
// byte additions, one texel and one saturating add; the row buffers live on
// the stack.
//
// A map word holds the texture column in its low byte and the row in its
// high byte; adding the offsets byte by byte wraps each within its byte, so
// the index 256 v + u never leaves the texture.
struct RowBuffers {
  alignas(32) std::uint8_t index[2 * kScreenWidth];  // little-endian 16-bit texel indices
  alignas(32) std::uint8_t texel[kScreenWidth];
};

// Eight texels at a time, gathered into one 64-bit word and stored at once.
// A loop of one texel per turn runs at one turn a cycle at best, its load,
// load, store and branch no wider than that; eight per turn leave the loads
// to bound it; one store for eight texels leaves an eighth of the stores.
// (renderTunnel, measured against the gather floor: 1.38x one texel per
// turn, 0.96x eight per turn stored bytewise, 0.94x eight per word.)
inline void readTexels(RowBuffers& row, const std::uint8_t* texture) {
  constexpr int kWord = 8;
  static_assert(kScreenWidth % kWord == 0);
  for (int x = 0; x < kScreenWidth; x += kWord) {
    std::uint64_t word = 0;
    for (int i = 0; i < kWord; ++i) {
      std::uint16_t index;
      std::memcpy(&index, row.index + 2 * (x + i), sizeof index);
      word |= std::uint64_t{texture[index]} << (8 * i);
    }
    std::memcpy(row.texel + x, &word, sizeof word);
  }
}

// The last loop of a row: pixel p, its texel t and, in a whole frame, the
// layer byte l on top become sat(sat(p >> 3, t >> kTexelShift), l >> kLayerShift).
// A frame routine fades, renders and adds its layer pixel by pixel, and no
// pixel depends on another, so one pass over the frame buffer gives what the
// three whole-image passes give. On x86-64 the saturating add is the one
// instruction that does it (paddusb), sixteen pixels at a time, 32 in the
// AVX2 passes; where the compiler is left to it, the compare and blend it
// builds cost five.
constexpr int kNoLayer = -1;
constexpr bool kFade = true;

#if defined(__x86_64__)
template <int kShift>
inline __m128i shiftBytes(__m128i v) {
  if constexpr (kShift == 0) {
    return v;
  } else {
    // A 16-bit shift, then the bits that came over from the neighbour byte cleared.
    return _mm_and_si128(_mm_srli_epi16(v, kShift), _mm_set1_epi8(static_cast<char>(0xFF >> kShift)));
  }
}

template <bool kFadeFirst, int kTexelShift, int kLayerShift>
inline void finishRow(const RowBuffers& row, const std::uint8_t* layer, std::uint8_t* pixels) {
  static_assert(kScreenWidth % 16 == 0);
  for (int x = 0; x < kScreenWidth; x += 16) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
    if constexpr (kFadeFirst) p = shiftBytes<3>(p);
    p = _mm_adds_epu8(p, shiftBytes<kTexelShift>(_mm_load_si128(reinterpret_cast<const __m128i*>(row.texel + x))));
    if constexpr (kLayerShift != kNoLayer) {
      p = _mm_adds_epu8(p, shiftBytes<kLayerShift>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + x))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), p);
  }
}
#elif defined(__wasm_simd128__)
// The same with WebAssembly's 128-bit vectors, which shift bytes by
// themselves.
template <int kShift>
inline v128_t shiftBytes(v128_t v) {
  if constexpr (kShift == 0) {
    return v;
  } else {
    return wasm_u8x16_shr(v, kShift);
  }
}

template <bool kFadeFirst, int kTexelShift, int kLayerShift>
inline void finishRow(const RowBuffers& row, const std::uint8_t* layer, std::uint8_t* pixels) {
  static_assert(kScreenWidth % 16 == 0);
  for (int x = 0; x < kScreenWidth; x += 16) {
    v128_t p = wasm_v128_load(pixels + x);
    if constexpr (kFadeFirst) p = shiftBytes<3>(p);
    p = wasm_u8x16_add_sat(p, shiftBytes<kTexelShift>(wasm_v128_load(row.texel + x)));
    if constexpr (kLayerShift != kNoLayer)
      p = wasm_u8x16_add_sat(p, shiftBytes<kLayerShift>(wasm_v128_load(layer + x)));
    wasm_v128_store(pixels + x, p);
  }
}
#else
template <bool kFadeFirst, int kTexelShift, int kLayerShift>
inline void finishRow(const RowBuffers& row, const std::uint8_t* layer, std::uint8_t* pixels) {
  for (int x = 0; x < kScreenWidth; ++x) {
    std::uint8_t p = kFadeFirst ? static_cast<std::uint8_t>(pixels[x] >> 3) : pixels[x];
    p = saturatingAdd(p, static_cast<std::uint8_t>(row.texel[x] >> kTexelShift));
    if constexpr (kLayerShift != kNoLayer) p = saturatingAdd(p, static_cast<std::uint8_t>(layer[x] >> kLayerShift));
    pixels[x] = p;
  }
}
#endif

#if defined(VORKEL_AVX2)
// The same, 32 pixels at a time, for the AVX2 passes.
template <int kShift>
VORKEL_TARGET_AVX2 inline __m256i shiftBytes(__m256i v) {
  if constexpr (kShift == 0) {
    return v;
  } else {
    return _mm256_and_si256(_mm256_srli_epi16(v, kShift), _mm256_set1_epi8(static_cast<char>(0xFF >> kShift)));
  }
}

template <bool kFadeFirst, int kTexelShift, int kLayerShift>
VORKEL_TARGET_AVX2 inline void finishRowAvx2(const RowBuffers& row, const std::uint8_t* layer, std::uint8_t* pixels) {
  static_assert(kScreenWidth % 32 == 0);
  for (int x = 0; x < kScreenWidth; x += 32) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
    if constexpr (kFadeFirst) p = shiftBytes<3>(p);
    p = _mm256_adds_epu8(p,
                         shiftBytes<kTexelShift>(_mm256_load_si256(reinterpret_cast<const __m256i*>(row.texel + x))));
    if constexpr (kLayerShift != kNoLayer) {
      p = _mm256_adds_epu8(p, shiftBytes<kLayerShift>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + x))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x), p);
  }
}
#endif

// What a pass does with each row's texels: add them to the frame buffer
// (a renderer alone), or fade, add them and add a layer (a whole frame).
template <bool kFadeFirst, int kTexelShift, int kLayerShift>
struct RowFinish {
  const std::uint8_t* layer = nullptr;  // the layer's first pixel; kScreenPixels bytes
  void operator()(const RowBuffers& row, int y, std::uint8_t* pixels) const {
    if constexpr (kLayerShift == kNoLayer) {
      finishRow<kFadeFirst, kTexelShift, kLayerShift>(row, nullptr, pixels);
    } else {
      finishRow<kFadeFirst, kTexelShift, kLayerShift>(row, layer + y * kScreenWidth, pixels);
    }
  }
#if defined(VORKEL_AVX2)
  VORKEL_TARGET_AVX2 void wide(const RowBuffers& row, int y, std::uint8_t* pixels) const {
    if constexpr (kLayerShift == kNoLayer) {
      finishRowAvx2<kFadeFirst, kTexelShift, kLayerShift>(row, nullptr, pixels);
    } else {
      finishRowAvx2<kFadeFirst, kTexelShift, kLayerShift>(row, layer + y * kScreenWidth, pixels);
    }
  }
#endif
};

template <int kTexelShift>
using AddTexels = RowFinish<!kFade, kTexelShift, kNoLayer>;

// The texel indices of a row of the plain and the quarter tunnel: each map
// word's two bytes plus the scroll offsets, byte by byte.
inline void mappedIndices(RowBuffers& row, const std::uint8_t* map, std::uint8_t su, std::uint8_t sv) {
#if defined(__wasm_simd128__)
  // The compiler's loop for the interleaved bytes moves them one by one;
  // as 16-bit words of the offsets, sixteen bytes take one add.
  const v128_t offsets = wasm_i16x8_splat(static_cast<std::int16_t>(su | sv << 8));
  for (int i = 0; i < 2 * kScreenWidth; i += 16)
    wasm_v128_store(row.index + i, wasm_i8x16_add(wasm_v128_load(map + i), offsets));
#else
  for (int x = 0; x < kScreenWidth; ++x) {
    row.index[2 * x] = static_cast<std::uint8_t>(map[2 * x] + su);
    row.index[2 * x + 1] = static_cast<std::uint8_t>(map[2 * x + 1] + sv);
  }
#endif
}

const std::uint8_t* scrollPictureWindow() {
  // Taken once: a tick that moves the window mid-pass takes effect next frame.
  const std::uint32_t offset = pictureOffset;
  return platform::bytes(picturePixels(resources::ScrollPicture) + offset, kScreenPixels).data();
}

const std::uint8_t* overlayPixels() {
  return platform::bytes(resources::resource(resources::Overlay), kScreenPixels).data();
}

// The pass shared by the plain and the quarter-intensity tunnel.
//
// The scroll offsets are read once per pass: ticks are taken only at
// interrupt points (port accesses, sti, presentation) and the pass has none,
// so a per-pixel read would see the same values.
template <bool kWide, class Finish>
__attribute__((always_inline)) inline void mappedRows(const std::uint8_t* map, const std::uint8_t* texture,
                                                      std::uint8_t* pixels, std::uint8_t su, std::uint8_t sv,
                                                      Finish finish) {
  RowBuffers row;
  for (int y = 0; y < kScreenHeight; ++y, map += 2 * kScreenWidth, pixels += kScreenWidth) {
    mappedIndices(row, map, su, sv);
    readTexels(row, texture);
#if defined(VORKEL_AVX2)
    if constexpr (kWide) {
      finish.wide(row, y, pixels);
      continue;
    }
#endif
    finish(row, y, pixels);
  }
}

template <class Finish>
void mappedPass(const std::uint8_t* map, const std::uint8_t* texture, std::uint8_t* pixels, std::uint8_t su,
                std::uint8_t sv, Finish finish) {
  mappedRows<false>(map, texture, pixels, su, sv, finish);
}

#if defined(VORKEL_AVX2)
template <class Finish>
VORKEL_TARGET_AVX2 void mappedPassAvx2(const std::uint8_t* map, const std::uint8_t* texture, std::uint8_t* pixels,
                                       std::uint8_t su, std::uint8_t sv, Finish finish) {
  mappedRows<true>(map, texture, pixels, su, sv, finish);
}
#endif

template <class Finish>
void renderMapped(resources::ResourceId mapId, resources::ResourceId textureId, Finish finish) {
  const auto mapBytes = platform::bytes(resources::resource(mapId), resources::kMapBytes);
  const auto textureBytes = platform::bytes(picturePixels(textureId), kTextureTexels);
#if defined(VORKEL_AVX2)
  if (takeWideLoops()) {
    mappedPassAvx2(mapBytes.data(), textureBytes.data(), FrameBuffer.data(), scrollU, scrollV, finish);
    return;
  }
#endif
  mappedPass(mapBytes.data(), textureBytes.data(), FrameBuffer.data(), scrollU, scrollV, finish);
}

// The swirl's displacements as 24-bit accumulators: bits 16..23 the whole
// part, bits 0..15 the fraction. A 32-bit add of a step carries from the
// fraction into the whole part exactly as the 24-bit add does; the bits
// above 23 are never read. Each row starts from the row accumulators, which
// then take one row step. The scroll offset is added to bits 16..23 of the
// row accumulator once: the byte a pixel reads there is its displacement
// plus the offset, modulo 256, as when added to each pixel.
struct SwirlSteps {
  std::uint32_t rowU, rowV;  // the first pixel of the row
  std::uint32_t stepUx, stepVx, stepUy, stepVy;
};

SwirlSteps swirlSteps(const SwirlField& field, std::uint8_t su, std::uint8_t sv) {
  constexpr int kWholeShift = 16;
  return {(static_cast<std::uint32_t>(field.startU) + su) << kWholeShift,
          (static_cast<std::uint32_t>(field.startV) + sv) << kWholeShift,
          static_cast<std::uint32_t>(field.stepUx),
          static_cast<std::uint32_t>(field.stepVx),
          static_cast<std::uint32_t>(field.stepUy),
          static_cast<std::uint32_t>(field.stepVy)};
}

// The texel indices of a swirl row: each map word's bytes plus byte 2 of
// the pixel's accumulators.
inline void swirlIndices(RowBuffers& row, const std::uint8_t* map, const SwirlSteps& steps) {
#if defined(__wasm_simd128__)
  // Sixteen pixels a turn: four vectors of four pixels' accumulators for
  // each side, byte 2 of every lane gathered by shuffles, the two sides'
  // bytes interleaved as the map words hold them.
  constexpr int kLanes = 4;
  const auto u = static_cast<std::int32_t>(steps.stepUx), v = static_cast<std::int32_t>(steps.stepVx);
  v128_t accU[kLanes], accV[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    const std::int32_t first = kLanes * k;
    accU[k] = wasm_i32x4_add(wasm_i32x4_splat(static_cast<std::int32_t>(steps.rowU)),
                             wasm_i32x4_make(first * u, (first + 1) * u, (first + 2) * u, (first + 3) * u));
    accV[k] = wasm_i32x4_add(wasm_i32x4_splat(static_cast<std::int32_t>(steps.rowV)),
                             wasm_i32x4_make(first * v, (first + 1) * v, (first + 2) * v, (first + 3) * v));
  }
  const v128_t blockU = wasm_i32x4_splat(16 * u), blockV = wasm_i32x4_splat(16 * v);
  auto wholeParts = [](const v128_t(&acc)[kLanes]) {
    const v128_t low = wasm_i8x16_shuffle(acc[0], acc[1], 2, 6, 10, 14, 18, 22, 26, 30, 0, 0, 0, 0, 0, 0, 0, 0);
    const v128_t high = wasm_i8x16_shuffle(acc[2], acc[3], 2, 6, 10, 14, 18, 22, 26, 30, 0, 0, 0, 0, 0, 0, 0, 0);
    return wasm_i64x2_shuffle(low, high, 0, 2);
  };
  for (int x = 0; x < kScreenWidth; x += 16) {
    const v128_t wholeU = wholeParts(accU), wholeV = wholeParts(accV);
    const v128_t first = wasm_i8x16_shuffle(wholeU, wholeV, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t second = wasm_i8x16_shuffle(wholeU, wholeV, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                             31);
    wasm_v128_store(row.index + 2 * x, wasm_i8x16_add(wasm_v128_load(map + 2 * x), first));
    wasm_v128_store(row.index + 2 * x + 16, wasm_i8x16_add(wasm_v128_load(map + 2 * x + 16), second));
    for (int k = 0; k < kLanes; ++k) {
      accU[k] = wasm_i32x4_add(accU[k], blockU);
      accV[k] = wasm_i32x4_add(accV[k], blockV);
    }
  }
#else
  std::uint32_t accU = steps.rowU;
  std::uint32_t accV = steps.rowV;
  for (int x = 0; x < kScreenWidth; ++x) {
    row.index[2 * x] = static_cast<std::uint8_t>(map[2 * x] + (accU >> 16));
    row.index[2 * x + 1] = static_cast<std::uint8_t>(map[2 * x + 1] + (accV >> 16));
    accU += steps.stepUx;
    accV += steps.stepVx;
  }
#endif
}

template <class Finish>
void swirlPass(const std::uint8_t* map, const std::uint8_t* texture, std::uint8_t* pixels, SwirlSteps steps,
               Finish finish) {
  RowBuffers row;
  for (int y = 0; y < kScreenHeight; ++y, map += 2 * kScreenWidth, pixels += kScreenWidth) {
    swirlIndices(row, map, steps);
    readTexels(row, texture);
    finish(row, y, pixels);
    steps.rowU += steps.stepUy;
    steps.rowV += steps.stepVy;
  }
}

#if defined(VORKEL_AVX2)
// The same pass where the CPU has AVX2, sixteen pixels a turn. The compiler's
// vector loop for the indices above shifts, masks and packs each
// accumulator's byte 2 down (28 instructions for 16 pixels, 0.25x of the
// gather floor a frame); here each register holds the (U, V) accumulator
// pairs of two pixels in each 128-bit half and one byte shuffle takes byte 2
// of all four straight to its place in the row's index bytes.
// Register k, half h: pixels 8h + 2k and 8h + 2k + 1 of the sixteen.
constexpr int kSwirlBlock = 16;
constexpr int kSwirlRegisters = 4;

template <class Finish>
VORKEL_TARGET_AVX2 void swirlPassAvx2(const std::uint8_t* map, const std::uint8_t* texture, std::uint8_t* pixels,
                                      SwirlSteps steps, Finish finish) {
  static_assert(kScreenWidth % kSwirlBlock == 0);
  __m256i offset[kSwirlRegisters];  // each lane's distance from the block's first pixel, in steps
  __m256i pick[kSwirlRegisters];    // byte 2 of each accumulator to its index byte
  for (int k = 0; k < kSwirlRegisters; ++k) {
    alignas(32) std::uint32_t lanes[8];
    alignas(32) std::int8_t bytes[32];
    for (int half = 0; half < 2; ++half) {
      for (int j = 0; j < 2; ++j) {
        const auto pixel = static_cast<std::uint32_t>(8 * half + 2 * k + j);
        lanes[4 * half + 2 * j] = pixel * steps.stepUx;
        lanes[4 * half + 2 * j + 1] = pixel * steps.stepVx;
      }
    }
    for (int b = 0; b < 32; ++b) {
      const int inHalf = b % 16;
      bytes[b] = static_cast<std::int8_t>(inHalf / 4 == k ? 2 + 4 * (inHalf % 4) : -1);  // -1: zero
    }
    offset[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    pick[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  const __m256i blockStep = _mm256_set1_epi64x(static_cast<long long>(
      (std::uint64_t{kSwirlBlock * steps.stepVx} << 32) | std::uint32_t{kSwirlBlock * steps.stepUx}));
  RowBuffers row;
  for (int y = 0; y < kScreenHeight; ++y, map += 2 * kScreenWidth, pixels += kScreenWidth) {
    const __m256i rowStart = _mm256_set1_epi64x(static_cast<long long>((std::uint64_t{steps.rowV} << 32) | steps.rowU));
    __m256i acc[kSwirlRegisters];
    for (int k = 0; k < kSwirlRegisters; ++k) acc[k] = _mm256_add_epi32(rowStart, offset[k]);
    for (int x = 0; x < kScreenWidth; x += kSwirlBlock) {
      __m256i whole = _mm256_shuffle_epi8(acc[0], pick[0]);
      for (int k = 1; k < kSwirlRegisters; ++k) whole = _mm256_or_si256(whole, _mm256_shuffle_epi8(acc[k], pick[k]));
      for (__m256i& a : acc) a = _mm256_add_epi32(a, blockStep);
      const __m256i mapWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + 2 * x));
      _mm256_store_si256(reinterpret_cast<__m256i*>(row.index + 2 * x), _mm256_add_epi8(mapWords, whole));
    }
    readTexels(row, texture);
    finish.wide(row, y, pixels);
    steps.rowU += steps.stepUy;
    steps.rowV += steps.stepVy;
  }
}
#endif

template <class Finish>
void renderSwirl(Finish finish) {
  prepareSwirlField();
  const auto mapBytes = platform::bytes(resources::resource(resources::MapA), resources::kMapBytes);
  const auto textureBytes = platform::bytes(picturePixels(resources::SwirlTexture), kTextureTexels);
  // The scroll offsets once per pass, as in renderMapped.
  const SwirlSteps steps = swirlSteps(swirlField, scrollU, scrollV);
#if defined(VORKEL_AVX2)
  if (takeWideLoops()) {
    swirlPassAvx2(mapBytes.data(), textureBytes.data(), FrameBuffer.data(), steps, finish);
    return;
  }
#endif
  swirlPass(mapBytes.data(), textureBytes.data(), FrameBuffer.data(), steps, finish);
}

}  // namespace

const std::array<std::int32_t, kAngleSteps> SineTable = makeTable(sine);
const std::array<std::int32_t, kAngleSteps> CosineTable = makeTable(cosine);

Point rotatePoint(std::int32_t x, std::int32_t y, std::uint32_t a) {
  const std::int32_t c = CosineTable[a & (kAngleSteps - 1)];
  const std::int32_t s = SineTable[a & (kAngleSteps - 1)];
  return {(x * c - y * s) >> kRotationShift, (x * s + y * c) >> kRotationShift};
}

void prepareSwirlField() {
  const std::uint32_t a = rotationAngle;
  const std::int32_t s = SineTable[zoomPhase & (kAngleSteps - 1)] >> kHalfSideShift;
  const Point topLeft = rotatePoint(-s, kSwirlCentreY - s, a);
  const Point topRight = rotatePoint(s, kSwirlCentreY - s, a);
  const Point bottomRight = rotatePoint(s, kSwirlCentreY + s, a);
  // Signed 32-bit divisions, truncating toward zero.
  swirlField.stepUx = (topRight.x - topLeft.x) * kFractionOne / kPixelStepDivisor;
  swirlField.stepVx = (topRight.y - topLeft.y) * kFractionOne / kPixelStepDivisor;
  swirlField.stepUy = (bottomRight.x - topRight.x) * kFractionOne / kRowStepDivisor;
  swirlField.stepVy = (bottomRight.y - topRight.y) * kFractionOne / kRowStepDivisor;
  swirlField.startU = topLeft.x;
  swirlField.startV = topLeft.y;
}

bool wideLoopsRun() { return takeWideLoops(); }

void renderTunnel() { renderMapped(resources::MapB, resources::TunnelTexture, AddTexels<0>{}); }

void renderDimTunnel() { renderMapped(resources::MapA, resources::TunnelTexture, AddTexels<2>{}); }

void renderSwirlTunnel() { renderSwirl(AddTexels<0>{}); }

void drawTunnelScroll() {
  renderMapped(resources::MapB, resources::TunnelTexture, RowFinish<kFade, 0, 0>{scrollPictureWindow()});
}

void drawDimTunnelScroll() {
  renderMapped(resources::MapA, resources::TunnelTexture, RowFinish<kFade, 2, 0>{scrollPictureWindow()});
}

void drawSwirlScroll() { renderSwirl(RowFinish<kFade, 0, 0>{scrollPictureWindow()}); }

void drawSwirlOverlay() { renderSwirl(RowFinish<kFade, 0, 1>{overlayPixels()}); }

}  // namespace vorkel::fx
