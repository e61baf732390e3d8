// The whole show, headless on the virtual clock with the trace off, as a
// multiple of real time: no sound, the Sound Blaster and the UltraSound.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/headless_host.h"
#include "machine/pc.h"
#include "tools/show/run_program.h"

namespace {

constexpr double kShowSeconds = 75.0;

void runShow(benchmark::State& state, const char* keys, bool ultraSound) {
  const std::filesystem::path data = std::filesystem::path(VORKEL_BUILD_DIR) / "vorkel.dll";
  if (!std::filesystem::exists(data)) {
    state.SkipWithError("no build/vorkel.dll");
    return;
  }
  for (auto _ : state) {
    vorkel::host::HeadlessOptions options;
    options.keys = keys;
    options.quitAfterSeconds = kShowSeconds;
    vorkel::host::HeadlessHost host(options);
    vorkel::machine::PcConfig config;
    config.machine.drive = VORKEL_BUILD_DIR;
    if (ultraSound) config.machine.environment = {"ULTRASND=240,1,1,11,7"};
    auto pc = vorkel::machine::assemblePc(config, host);
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");  // the dialog's text is not what is measured
    const int status = vorkel::tools::runProgram(*pc);
    std::fclose(stdout);
    stdout = saved;
    if (status != 0) state.SkipWithError("the show did not end cleanly");
  }
  state.counters["real_time_multiple"] =
      benchmark::Counter(kShowSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholeShowNoSound(benchmark::State& state) { runShow(state, "q", false); }
void BM_WholeShowSoundBlaster(benchmark::State& state) { runShow(state, "142", false); }
void BM_WholeShowUltraSound(benchmark::State& state) { runShow(state, "", true); }

BENCHMARK(BM_WholeShowNoSound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeShowSoundBlaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeShowUltraSound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
