// The whole show, headless on the virtual clock with the trace off, as a
// multiple of real time: no sound, the Sound Blaster and the UltraSound.
// Each case runs a fixed number of times; the table after the run gives the
// median multiple and each one's ratio to the Sound Blaster's and to the
// show without sound's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/record/headless_host.h"
#include "machine/pc.h"
#include "tools/show/run_program.h"

namespace {

constexpr double kShowSeconds = 75.0;
constexpr int kRuns = 5;

std::map<std::string, double> multiples;  // case -> median multiple of real time

void runShow(benchmark::State& state, const char* name, const char* keys, bool ultraSound) {
  const std::filesystem::path data = std::filesystem::path(VORKEL_BUILD_DIR) / "vorkel.dll";
  if (!std::filesystem::exists(data)) {
    state.SkipWithError("no build/vorkel.dll");
    return;
  }
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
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
    const int status = vorkel::tools::runProgram(*pc, host);
    std::fclose(stdout);
    stdout = saved;
    if (status != 0) {
      state.SkipWithError("the show did not end cleanly");
      return;
    }
    runs.push_back(kShowSeconds / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double median = vorkel::bench::median(std::move(runs));
  state.counters["x_realtime_median"] = median;  // a plain multiple, not a rate
  multiples[name] = median;
}

void BM_WholeShowNoSound(benchmark::State& state) { runShow(state, "no sound", "q", false); }
void BM_WholeShowSoundBlaster(benchmark::State& state) { runShow(state, "Sound Blaster", "142", false); }
void BM_WholeShowUltraSound(benchmark::State& state) { runShow(state, "UltraSound", "", true); }

BENCHMARK(BM_WholeShowNoSound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
BENCHMARK(BM_WholeShowSoundBlaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
BENCHMARK(BM_WholeShowUltraSound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);

void printTable() {
  if (multiples.empty()) return;
  auto ratio = [](double a, const char* b) {
    const auto it = multiples.find(b);
    return it == multiples.end() ? 0.0 : a / it->second;
  };
  std::printf("\nWhole show (%.0f s), median multiple of real time (%d runs):\n%-16s %10s %10s %14s\n", kShowSeconds,
              kRuns, "sound", "x realtime", "vs SB", "vs no sound");
  for (const char* name : {"no sound", "Sound Blaster", "UltraSound"}) {
    const auto it = multiples.find(name);
    if (it == multiples.end()) continue;
    std::printf("%-16s %10.0f %9.2fx %13.2fx\n", name, it->second, ratio(it->second, "Sound Blaster"),
                ratio(it->second, "no sound"));
  }
}

}  // namespace

int main(int argc, char** argv) { return vorkel::bench::runThenPrint(argc, argv, printTable); }
