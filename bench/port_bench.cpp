// Cost of the port path with the sound cards installed but idle, against the
// same with no cards: fx::setPalette (768 writes to the VGA's DAC) and the
// player's tick on a 32-channel module driving UltraSound voice routines at
// a port range no card answers (bench/wide_module.h). An access to a
// device with no event due should cost the same whatever else is installed.
// Each case runs in batches; the table after the run gives the median time
// per call and the ratio of "both cards" to "no cards".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/wide_module.h"
#include "fx/frame_buffer.h"
#include "fx/picture_scenes.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "resources/resources.h"

namespace {

using namespace vorkel;
using Clock = std::chrono::steady_clock;

struct QuietHost : machine::MachineHost {};

// A PC with both cards (at their default ports) or none, the program
// attached to it.
struct Pc {
  QuietHost host;
  std::unique_ptr<machine::Machine> machine;
  explicit Pc(bool cards) {
    machine::PcConfig config;
    config.soundBlaster.installed = cards;
    config.ultraSound.installed = cards;
    machine = machine::assemblePc(config, host);
    platform::attach(*machine);
  }
  ~Pc() { platform::detach(); }
};

std::map<std::string, std::map<bool, double>> results;  // case, cards -> median ns per call

template <typename Call>
void measure(benchmark::State& state, const char* name, bool cards, Call call) {
  constexpr int kBatch = 64;
  for (int i = 0; i < 16 * kBatch; ++i) call();  // warm-up: caches, branch predictors, the module under way
  std::vector<double> batches;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) call();
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBatch);
  }
  const double median = vorkel::bench::median(std::move(batches));
  state.counters["median_ns_per_call"] = median;
  results[name][cards] = median;
}

void BM_SetPalette(benchmark::State& state) {
  const bool cards = state.range(0) != 0;
  Pc pc(cards);
  const platform::ProgramAddress palette = *platform::allocHigh(768);
  auto bytes = platform::bytes(palette, 768);
  for (std::uint32_t i = 0; i < 768; ++i) bytes[i] = static_cast<std::uint8_t>(i % 64);
  measure(state, "setPalette (768 outb)", cards, [&] { fx::setPalette(palette); });
}

void BM_UltraSoundTick(benchmark::State& state) {
  const bool cards = state.range(0) != 0;
  Pc pc(cards);
  vorkel::bench::loadWideModule(6, player::DEVICE_ULTRASOUND);
  measure(state, "UltraSound tick (32 channels)", cards, [] { player::playerTick(); });
}

BENCHMARK(BM_SetPalette)->ArgName("cards")->Arg(0)->Arg(1)->Iterations(2000);
BENCHMARK(BM_UltraSoundTick)->ArgName("cards")->Arg(0)->Arg(1)->Iterations(200);

void printTable() {
  if (results.empty()) return;
  std::printf("\nPort path, median time per call:\n%-32s %12s %12s %8s\n", "case", "no cards", "both cards", "ratio");
  for (const auto& [name, byCards] : results) {
    const auto none = byCards.find(false), both = byCards.find(true);
    if (none == byCards.end() || both == byCards.end()) continue;
    std::printf("%-32s %10.0fns %10.0fns %7.2fx\n", name.c_str(), none->second, both->second,
                both->second / none->second);
  }
}

}  // namespace

int main(int argc, char** argv) { return vorkel::bench::runThenPrint(argc, argv, printTable); }
