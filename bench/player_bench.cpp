// Cost of the sequencer's tick on a 32-channel module: a row with a note and
// a command on every channel, read at speed 1 (a row read every tick) and
// played at speed 6 (mostly effect passes), without a device and with the
// UltraSound's voice routines writing to an empty port range.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "bench/wide_module.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"

namespace {

using namespace vorkel;

// No console and no keys: the machine's defaults.
struct QuietHost : machine::MachineHost {};

struct PlayerBench {
  QuietHost host;
  std::unique_ptr<machine::Machine> pc;
  PlayerBench(std::uint8_t speed, std::uint8_t deviceKind) {
    machine::PcConfig config;
    config.soundBlaster.installed = false;
    config.ultraSound.installed = false;
    pc = machine::assemblePc(config, host);
    platform::attach(*pc);
    vorkel::bench::loadWideModule(speed, deviceKind);
  }
  ~PlayerBench() { platform::detach(); }
};

void tickBench(benchmark::State& state, std::uint8_t speed, std::uint8_t deviceKind) {
  PlayerBench bench(speed, deviceKind);
  for (auto _ : state) player::playerTick();
  state.SetItemsProcessed(state.iterations());  // ticks
}

void BM_TickSpeed1NoDevice(benchmark::State& state) { tickBench(state, 1, player::DEVICE_NONE); }
void BM_TickSpeed6NoDevice(benchmark::State& state) { tickBench(state, 6, player::DEVICE_NONE); }
void BM_TickSpeed1UltraSound(benchmark::State& state) { tickBench(state, 1, player::DEVICE_ULTRASOUND); }
void BM_TickSpeed6UltraSound(benchmark::State& state) { tickBench(state, 6, player::DEVICE_ULTRASOUND); }

BENCHMARK(BM_TickSpeed1NoDevice);
BENCHMARK(BM_TickSpeed6NoDevice);
BENCHMARK(BM_TickSpeed1UltraSound);
BENCHMARK(BM_TickSpeed6UltraSound);

}  // namespace

BENCHMARK_MAIN();
