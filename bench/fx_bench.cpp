// Speed of the show's drawing: each whole-image operation, each renderer and
// each frame routine, in frames per second, with the bytes a frame reads and
// writes and plain memcpy bandwidth beside them for comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fx/frame_buffer.h"
#include "fx/panorama.h"
#include "fx/picture_scenes.h"
#include "fx/tunnel_renderers.h"
#include "fx/tunnel_scenes.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "timeline/timeline.h"

namespace {

using namespace vorkel;

// No console and no keys: the machine's defaults.
struct QuietHost : machine::MachineHost {};

std::uint8_t pattern(std::uint32_t i, std::uint32_t seed) {
  std::uint32_t x = i * 2654435761u + seed * 40503u;
  x ^= x >> 15;
  x *= 2246822519u;
  return static_cast<std::uint8_t>(x ^ (x >> 13));
}

// A PC with every resource filled, the frame buffer on screen memory.
struct Bench {
  QuietHost host;
  std::unique_ptr<machine::Machine> pc;
  Bench() {
    pc = machine::assemblePc(machine::PcConfig{}, host);
    platform::attach(*pc);
    fx::resetFxState();
    timeline::resetTimelineState();
    const platform::ProgramAddress data = *platform::allocHigh(resources::kModuleOffset);
    for (int id = resources::MapA; id < resources::Module; ++id) {
      resources::ResourceTable[id] = data + resources::kResourceOffsets[id];
    }
    auto bytes = platform::bytes(data, resources::kModuleOffset);
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i, 1);
    fx::VideoMemory = machine::kVgaMemory - platform::codeBase();
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// Bytes one pass reads and writes; a frame is the sum of its passes.
struct Traffic {
  double read, written;
};
constexpr double kImage = 64000;
constexpr Traffic kFade{kImage, kImage};
constexpr Traffic kRender{2 * kImage + kImage + kImage, kImage};  // map words, texels, frame buffer
constexpr Traffic kAddLayer{2 * kImage, kImage};                  // layer and frame buffer
constexpr Traffic kPresent{kImage, kImage};
constexpr Traffic kCopy{kImage, kImage};
constexpr Traffic kPalette{768, 0};
Traffic operator+(Traffic a, Traffic b) { return {a.read + b.read, a.written + b.written}; }

void report(benchmark::State& state, Traffic t) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["read_B"] = t.read;
  state.counters["written_B"] = t.written;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (t.read + t.written)));
}

// Moves the parameters on as the show would, so that the swirl turns.
void nextParameters() {
  fx::scrollU = static_cast<std::uint8_t>(fx::scrollU + 1);
  fx::scrollV = static_cast<std::uint8_t>(fx::scrollV + 2);
  fx::zoomPhase = (fx::zoomPhase + 47) % fx::kAngleSteps;
  fx::rotationAngle = (fx::rotationAngle + 24) % fx::kAngleSteps;
  fx::pictureOffset = (fx::pictureOffset + 320) % (fx::kLastPictureOffset + 320);
}

void BM_Pass(benchmark::State& state, void (*pass)(), Traffic traffic) {
  bench();
  for (auto _ : state) {
    nextParameters();
    pass();
    benchmark::DoNotOptimize(fx::FrameBuffer.data());
    benchmark::ClobberMemory();
  }
  report(state, traffic);
}

void presentOnly() { fx::present("present"); }
void copyPictureA() { fx::copyPicture(resources::PictureA); }
void setPaletteOnly() { fx::setPalette(fx::picturePalette(resources::ScrollPicture)); }

// The drawing steps of the tunnel frame routines without present: the part
// that does not depend on the machine's presentation.
void drawTunnelScroll() {
  fx::fadeFrame();
  fx::renderTunnel();
  fx::addScrollPicture();
}
void drawSwirlScroll() {
  fx::fadeFrame();
  fx::renderSwirlTunnel();
  fx::addScrollPicture();
}
void drawSwirlOverlay() {
  fx::fadeFrame();
  fx::renderSwirlTunnel();
  fx::addHalfOverlay();
}
void drawDimTunnelScroll() {
  fx::fadeFrame();
  fx::renderDimTunnel();
  fx::addScrollPicture();
}

BENCHMARK_CAPTURE(BM_Pass, fadeFrame, fx::fadeFrame, kFade);
BENCHMARK_CAPTURE(BM_Pass, addScrollPicture, fx::addScrollPicture, kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, addHalfOverlay, fx::addHalfOverlay, kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, stampMask, fx::stampMask, kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, copyPicture, copyPictureA, kCopy);
BENCHMARK_CAPTURE(BM_Pass, present, presentOnly, kPresent);
BENCHMARK_CAPTURE(BM_Pass, setPalette, setPaletteOnly, kPalette);
BENCHMARK_CAPTURE(BM_Pass, renderTunnel, fx::renderTunnel, kRender);
BENCHMARK_CAPTURE(BM_Pass, renderDimTunnel, fx::renderDimTunnel, kRender);
BENCHMARK_CAPTURE(BM_Pass, renderSwirlTunnel, fx::renderSwirlTunnel, kRender);
BENCHMARK_CAPTURE(BM_Pass, drawTunnelScroll, drawTunnelScroll, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, drawSwirlScroll, drawSwirlScroll, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, drawSwirlOverlay, drawSwirlOverlay, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, drawDimTunnelScroll, drawDimTunnelScroll, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, frameTunnelScroll, fx::frameTunnelScroll, kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, frameSwirlScroll, fx::frameSwirlScroll, kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, frameSwirlOverlay, fx::frameSwirlOverlay, kPalette + kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, frameDimTunnelScroll, fx::frameDimTunnelScroll, kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, framePanorama, fx::framePanorama, kCopy + kPresent);
BENCHMARK_CAPTURE(BM_Pass, framePictureA, fx::framePictureA, kPalette + kCopy + kAddLayer + kPresent);

// Plain memcpy for comparison: a frame-sized copy (the show's working set
// stays in the caches) and a copy far larger than the caches.
void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> from(size, 1), to(size, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  // Read and written bytes, counted as for the frame routines.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}
BENCHMARK(BM_Memcpy)->Arg(64000)->Arg(1 << 20)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
