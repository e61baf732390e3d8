// vorkel-play --wav's render speed as a multiple of real time on the corpus's
// songs (the whole virtual PC: DSP, DMA, timer and player, the WAV written),
// side by side with libxmp and libmikmod rendering the same modules at the
// same 22222 Hz, mono, 8-bit, without interpolation, each writing its output
// the same way. A table of the multiples and ratios follows the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/play/play.h"

#ifdef VORKEL_HAVE_LIBXMP
#include <xmp.h>
#endif
#ifdef VORKEL_HAVE_LIBMIKMOD
#include <mikmod.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRenderSeconds = 60.0;
constexpr int kRate = 22222;
const char* const kSongs[] = {"basket", "data_jack", "inside_out", "Ranger_Song", "mm2flash"};

fs::path corpus() {
  if (const char* dir = std::getenv("VORKEL_MODULES")) return dir;
  return fs::path(VORKEL_SOURCE_DIR) / ".." / "shared" / "modules";
}
// Every engine writes its output the same way, to a file; /dev/null keeps
// the file system's cost (the same for all) out of the comparison, unless
// VORKEL_RENDER_TO_DISK asks for real files.
fs::path scratchFile(const char* engine) {
  if (!std::getenv("VORKEL_RENDER_TO_DISK")) return "/dev/null";
  return fs::temp_directory_path() / ("vorkel_render_bench_" + std::to_string(::getpid()) + "_" + engine);
}

// Best real-time multiple per song and engine.
std::map<std::string, std::map<std::string, double>> results;

template <typename Render>
void measure(benchmark::State& state, const char* engine, const std::string& song, Render render) {
  const fs::path module = corpus() / (song + ".s3m");
  if (!fs::exists(module)) {
    state.SkipWithError("no module corpus");
    return;
  }
  double best = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!render(module)) {
      state.SkipWithError("render failed");
      return;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, kRenderSeconds / wall);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kRenderSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  auto& slot = results[song][engine];
  slot = std::max(slot, best);
  if (scratchFile(engine) != "/dev/null") fs::remove(scratchFile(engine));
}

bool renderVorkel(const fs::path& module) {
  vorkel::tools::PlayOptions o;
  o.module = module.string();
  o.device = vorkel::tools::PlayDevice::kSoundBlasterPro;  // the default card, mono
  o.seconds = kRenderSeconds;
  o.wav = scratchFile("vorkel").string();
  std::ostringstream out;
  return vorkel::tools::playModule(o, out).status == 0;
}

#ifdef VORKEL_HAVE_LIBXMP
bool renderLibxmp(const fs::path& module) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, module.c_str()) != 0) {
    xmp_free_context(ctx);
    return false;
  }
  bool ok = xmp_start_player(ctx, kRate, XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED | XMP_FORMAT_MONO) == 0;
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
  std::FILE* f = std::fopen(scratchFile("libxmp").c_str(), "wb");
  std::vector<std::uint8_t> buffer(4096);
  const long total = static_cast<long>(kRenderSeconds * kRate);
  for (long done = 0; ok && done < total; done += static_cast<long>(buffer.size())) {
    ok = xmp_play_buffer(ctx, buffer.data(), static_cast<int>(buffer.size()), 0) == 0;
    std::fwrite(buffer.data(), 1, buffer.size(), f);
  }
  std::fclose(f);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return ok;
}
#endif

#ifdef VORKEL_HAVE_LIBMIKMOD
bool mikmodReady() {
  static const bool ready = [] {
    MikMod_RegisterDriver(&drv_nos);  // no device: the benchmark pulls the mixer's output itself
    MikMod_RegisterLoader(&load_s3m);
    md_mixfreq = kRate;
    md_mode = DMODE_SOFT_MUSIC;  // 8-bit mono, no interpolation
    md_reverb = 0;
    return MikMod_Init("") == 0;
  }();
  return ready;
}

bool renderLibmikmod(const fs::path& module) {
  if (!mikmodReady()) return false;
  MODULE* m = Player_Load(module.c_str(), 64, 0);
  if (!m) return false;
  m->wrap = 1;  // play on from the start, as the others do
  Player_Start(m);
  std::FILE* f = std::fopen(scratchFile("libmikmod").c_str(), "wb");
  std::vector<SBYTE> buffer(4096);
  const long total = static_cast<long>(kRenderSeconds * kRate);
  for (long done = 0; done < total; done += static_cast<long>(buffer.size())) {
    VC_WriteBytes(buffer.data(), static_cast<ULONG>(buffer.size()));
    std::fwrite(buffer.data(), 1, buffer.size(), f);
  }
  std::fclose(f);
  Player_Stop();
  Player_Free(m);
  return true;
}
#endif

void registerAll() {
  for (const char* song : kSongs) {
    const std::string s = song;
    benchmark::RegisterBenchmark(("vorkel-play/" + s).c_str(),
                                 [s](benchmark::State& st) { measure(st, "vorkel-play", s, renderVorkel); })
        ->Unit(benchmark::kMillisecond)->MinTime(0.5);
#ifdef VORKEL_HAVE_LIBXMP
    benchmark::RegisterBenchmark(("libxmp/" + s).c_str(),
                                 [s](benchmark::State& st) { measure(st, "libxmp", s, renderLibxmp); })
        ->Unit(benchmark::kMillisecond)->MinTime(0.5);
#endif
#ifdef VORKEL_HAVE_LIBMIKMOD
    benchmark::RegisterBenchmark(("libmikmod/" + s).c_str(),
                                 [s](benchmark::State& st) { measure(st, "libmikmod", s, renderLibmikmod); })
        ->Unit(benchmark::kMillisecond)->MinTime(0.5);
#endif
  }
}

void printTable() {
  if (results.empty()) return;
  std::printf("\nRender speed, multiples of real time (60 s at 22222 Hz mono 8-bit, best iteration):\n");
  std::printf("%-14s %12s %12s %12s %10s %10s\n", "song", "vorkel-play", "libxmp", "libmikmod", "vs libxmp",
              "vs mikmod");
  for (const auto& [song, engines] : results) {
    auto at = [&](const char* e) {
      const auto it = engines.find(e);
      return it == engines.end() ? 0.0 : it->second;
    };
    const double ours = at("vorkel-play"), xmp = at("libxmp"), mikmod = at("libmikmod");
    std::printf("%-14s %12.0f %12.0f %12.0f %9.2fx %9.2fx\n", song.c_str(), ours, xmp, mikmod,
                xmp > 0 ? ours / xmp : 0.0, mikmod > 0 ? ours / mikmod : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
