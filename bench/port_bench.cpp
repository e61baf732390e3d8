// Cost of the port path with the sound cards installed but idle, against the
// same with no cards: fx::setPalette (768 writes to the VGA's DAC) and the
// player's tick on a 32-channel module driving UltraSound voice routines at
// a port range no card answers (player_bench's module). An access to a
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

#include "fx/frame_buffer.h"
#include "fx/picture_scenes.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "resources/resources.h"
#include "tools/s3m/s3m_writer.h"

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

// 32 channels of notes with commands that work on every tick.
std::vector<std::uint8_t> wideModule() {
  s3m::Module m;
  for (int c = 0; c < 32; ++c) m.channelSettings[c] = static_cast<std::uint8_t>(c % 16);
  for (int i = 0; i < 8; ++i) {
    s3m::Sample s;
    s.data.assign(4000 + 1000 * i, 0x80);
    s.looped = i % 2 == 0;
    s.loopBegin = 1000;
    s.loopEnd = s.looped ? static_cast<std::uint32_t>(s.data.size()) : 0;
    s.c2spd = 8363 + 1000 * i;
    m.samples.push_back(s);
  }
  const char letters[] = {'D', 'E', 'F', 'G', 'H', 'J', 'K', 'L', 'Q'};
  const std::uint8_t params[] = {0x04, 0x02, 0x03, 0x10, 0x46, 0x37, 0x02, 0x03, 0x93};
  s3m::Pattern pattern;
  for (int r = 0; r < s3m::ROWS_PER_PATTERN; ++r) {
    for (int c = 0; c < 32; ++c) {
      const int k = (r + c) % 9;
      const auto note = s3m::noteByte(3 + (r + c) % 3, (r * 7 + c) % 12);
      const auto instrument = static_cast<std::uint8_t>(1 + (c + r) % 8);
      pattern.rows[r].push_back(s3m::withCommand(s3m::note(static_cast<std::uint8_t>(c), note, instrument, 48),
                                                 letters[k], params[k]));
    }
  }
  m.patterns.push_back(pattern);
  m.orders = {0, s3m::ORDER_END};
  m.initialSpeed = 6;
  return s3m::writeS3m(m);
}

void loadWideModule() {
  player::resetPlayerState();
  const std::vector<std::uint8_t> image = wideModule();
  const auto at = *platform::allocHigh(static_cast<std::uint32_t>(image.size()));
  std::memcpy(platform::bytes(at, static_cast<std::uint32_t>(image.size())).data(), image.data(), image.size());
  player::PlayerArgs load;
  load.moduleAddress = at;
  load.moduleLength = static_cast<std::uint32_t>(image.size());
  player::PlayerCall(player::PLAYER_LOAD_MODULE, load);
  // Chosen after loading, so that no sample upload runs.
  player::player.deviceKind = player::DEVICE_ULTRASOUND;
  player::player.port = 0x340;
  player::readRow();
  player::computeSamplesPerTick();
}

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
  std::sort(batches.begin(), batches.end());
  const double median = batches[batches.size() / 2];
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
  loadWideModule();
  measure(state, "UltraSound tick (32 channels)", cards, [] { player::playerTick(); });
}

BENCHMARK(BM_SetPalette)->ArgName("cards")->Arg(0)->Arg(1)->Iterations(2000);
BENCHMARK(BM_UltraSoundTick)->ArgName("cards")->Arg(0)->Arg(1)->Iterations(200);

void printTable() {
  if (results.empty()) return;
  std::printf("\nPort path, median time per call:\n%-32s %12s %12s %8s\n", "case", "no cards", "both cards",
              "ratio");
  for (const auto& [name, byCards] : results) {
    const auto none = byCards.find(false), both = byCards.find(true);
    if (none == byCards.end() || both == byCards.end()) continue;
    std::printf("%-32s %10.0fns %10.0fns %7.2fx\n", name.c_str(), none->second, both->second,
                both->second / none->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
