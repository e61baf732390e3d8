// Speed of the show's drawing: each whole-image operation, each renderer and
// each frame routine, in frames per second, with the bytes a frame reads and
// writes and plain memcpy bandwidth beside them for comparison. A byte rate
// is given only where bytes bound the routine: not for the tunnels, which the
// texel gather bounds (the gather floor, a bare texel-per-pixel loop, is
// measured beside them and the table after the run gives each one's ratio to
// it), nor for anything with palette writes, which go through the port path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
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
  bool bytesBound;  // the bytes moved bound the pass (not a gather, not port writes)
};
constexpr double kImage = 64000;
constexpr Traffic kFade{kImage, kImage, true};
constexpr Traffic kRender{2 * kImage + kImage + kImage, kImage, false};  // map words, texels, frame buffer
constexpr Traffic kAddLayer{2 * kImage, kImage, true};                   // layer and frame buffer
constexpr Traffic kPresent{kImage, kImage, true};
constexpr Traffic kCopy{kImage, kImage, true};
constexpr Traffic kPalette{768, 0, false};  // 768 port writes
Traffic operator+(Traffic a, Traffic b) {
  return {a.read + b.read, a.written + b.written, a.bytesBound && b.bytesBound};
}

// Median time per frame of the gather floor and of the passes measured
// against it, one entry per repetition of the run; the table takes the
// median of them. With --benchmark_enable_random_interleaving the
// repetitions of the floor and the passes are spread over the whole run, so
// a change in the machine's load mid-run moves them alike.
std::map<std::string, std::vector<double>> medianNs;

void report(benchmark::State& state, Traffic t) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["read_B"] = t.read;
  state.counters["written_B"] = t.written;
  if (t.bytesBound) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (t.read + t.written)));
}

// Moves the parameters on as the show would, so that the swirl turns.
void nextParameters() {
  fx::scrollU = static_cast<std::uint8_t>(fx::scrollU + 1);
  fx::scrollV = static_cast<std::uint8_t>(fx::scrollV + 2);
  fx::zoomPhase = (fx::zoomPhase + 47) % fx::kAngleSteps;
  fx::rotationAngle = (fx::rotationAngle + 24) % fx::kAngleSteps;
  fx::pictureOffset = (fx::pictureOffset + 320) % (fx::kLastPictureOffset + 320);
}

void BM_Pass(benchmark::State& state, const char* name, void (*pass)(), Traffic traffic) {
  bench();
  std::vector<double> times;
  times.reserve(1 << 16);
  for (auto _ : state) {
    nextParameters();
    const auto start = std::chrono::steady_clock::now();
    pass();
    benchmark::DoNotOptimize(fx::FrameBuffer.data());
    benchmark::ClobberMemory();
    if (times.size() < times.capacity()) {
      times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
  }
  report(state, traffic);
  medianNs[name].push_back(vorkel::bench::median(std::move(times)));
}

// The gather floor: one texel per pixel at the map word's index, written
// straight to the frame buffer; the least any tunnel pass must do.
void BM_GatherFloor(benchmark::State& state) {
  bench();
  const auto mapBytes = platform::bytes(resources::resource(resources::MapB), resources::kMapBytes);
  const auto textureBytes = platform::bytes(fx::picturePixels(resources::TunnelTexture), 256 * 256);
  const std::uint8_t* map = mapBytes.data();
  const std::uint8_t* texture = textureBytes.data();
  std::uint8_t* pixels = fx::FrameBuffer.data();
  std::vector<double> times;
  times.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 64000; ++i) {
      std::uint16_t index;
      std::memcpy(&index, map + 2 * i, sizeof index);
      pixels[i] = texture[index];
    }
    benchmark::DoNotOptimize(pixels);
    benchmark::ClobberMemory();
    if (times.size() < times.capacity()) {
      times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
  }
  report(state, {2 * kImage + kImage, kImage, false});
  medianNs["floor"].push_back(vorkel::bench::median(std::move(times)));
}
BENCHMARK(BM_GatherFloor);

void presentOnly() { fx::present("present"); }
void copyPictureA() { fx::copyPicture(resources::PictureA); }
void setPaletteOnly() { fx::setPalette(fx::picturePalette(resources::ScrollPicture)); }

// The drawing steps of the tunnel frame routines without present, as three
// whole-image passes, beside the one-pass draw* that the frame routines use.
void threePassTunnelScroll() {
  fx::fadeFrame();
  fx::renderTunnel();
  fx::addScrollPicture();
}
void threePassSwirlScroll() {
  fx::fadeFrame();
  fx::renderSwirlTunnel();
  fx::addScrollPicture();
}
void threePassSwirlOverlay() {
  fx::fadeFrame();
  fx::renderSwirlTunnel();
  fx::addHalfOverlay();
}
void threePassDimTunnelScroll() {
  fx::fadeFrame();
  fx::renderDimTunnel();
  fx::addScrollPicture();
}

BENCHMARK_CAPTURE(BM_Pass, fadeFrame, "fadeFrame", fx::fadeFrame, kFade);
BENCHMARK_CAPTURE(BM_Pass, addScrollPicture, "addScrollPicture", fx::addScrollPicture, kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, addHalfOverlay, "addHalfOverlay", fx::addHalfOverlay, kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, stampMask, "stampMask", fx::stampMask, kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, copyPicture, "copyPicture", copyPictureA, kCopy);
BENCHMARK_CAPTURE(BM_Pass, present, "present", presentOnly, kPresent);
BENCHMARK_CAPTURE(BM_Pass, setPalette, "setPalette", setPaletteOnly, kPalette);
BENCHMARK_CAPTURE(BM_Pass, renderTunnel, "renderTunnel", fx::renderTunnel, kRender);
BENCHMARK_CAPTURE(BM_Pass, renderDimTunnel, "renderDimTunnel", fx::renderDimTunnel, kRender);
BENCHMARK_CAPTURE(BM_Pass, renderSwirlTunnel, "renderSwirlTunnel", fx::renderSwirlTunnel, kRender);
BENCHMARK_CAPTURE(BM_Pass, drawTunnelScroll, "drawTunnelScroll", fx::drawTunnelScroll, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, drawSwirlScroll, "drawSwirlScroll", fx::drawSwirlScroll, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, drawSwirlOverlay, "drawSwirlOverlay", fx::drawSwirlOverlay, kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, drawDimTunnelScroll, "drawDimTunnelScroll", fx::drawDimTunnelScroll,
                  kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, threePassTunnelScroll, "threePassTunnelScroll", threePassTunnelScroll,
                  kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, threePassSwirlScroll, "threePassSwirlScroll", threePassSwirlScroll,
                  kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, threePassSwirlOverlay, "threePassSwirlOverlay", threePassSwirlOverlay,
                  kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, threePassDimTunnelScroll, "threePassDimTunnelScroll", threePassDimTunnelScroll,
                  kFade + kRender + kAddLayer);
BENCHMARK_CAPTURE(BM_Pass, frameTunnelScroll, "frameTunnelScroll", fx::frameTunnelScroll,
                  kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, frameSwirlScroll, "frameSwirlScroll", fx::frameSwirlScroll,
                  kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, frameSwirlOverlay, "frameSwirlOverlay", fx::frameSwirlOverlay,
                  kPalette + kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, frameDimTunnelScroll, "frameDimTunnelScroll", fx::frameDimTunnelScroll,
                  kFade + kRender + kAddLayer + kPresent);
BENCHMARK_CAPTURE(BM_Pass, framePanorama, "framePanorama", fx::framePanorama, kCopy + kPresent);
BENCHMARK_CAPTURE(BM_Pass, framePictureA, "framePictureA", fx::framePictureA, kPalette + kCopy + kAddLayer + kPresent);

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

void printTable() {
  const auto floor = medianNs.find("floor");
  if (floor == medianNs.end()) return;
  const double floorNs = vorkel::bench::median(floor->second);
  if (floorNs <= 0) return;
  std::printf("\nTunnel passes against the gather floor (%.1f us a frame), median time per frame:\n", floorNs / 1000);
  for (const auto& [name, runs] : medianNs) {
    const bool tunnel = name.find("unnel") != std::string::npos || name.find("Swirl") != std::string::npos;
    if (name == "floor" || !tunnel) continue;
    const double ns = vorkel::bench::median(runs);
    std::printf("%-34s %8.1f us %7.2fx\n", name.c_str(), ns / 1000, ns / floorNs);
  }
}

}  // namespace

int main(int argc, char** argv) { return vorkel::bench::runThenPrint(argc, argv, printTable); }
