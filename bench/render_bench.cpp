// vorkel-play --wav's render speed as a multiple of real time on every song
// of the corpus (the whole virtual PC: card, DMA, timer and player, the WAV
// written), side by side with libopenmpt, libxmp and libmikmod rendering the
// same modules the same way, in two settings:
//   sb   the Sound Blaster Pro's default: 22222 Hz, mono, 8-bit, no
//        interpolation;
//   gus  the UltraSound with the player's 16 voices: 617400/16 Hz (38588 for
//        the others), stereo, 16-bit, linear interpolation.
// Each engine writes its output the same way: to a new file, through a
// buffer of the same size. Every case runs a fixed number of times, its
// repetitions interleaved with the other cases'; a table of median
// multiples and of our ratio to the fastest other engine follows the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "host/files.h"
#include "tools/play/play.h"

#ifdef VORKEL_HAVE_LIBXMP
#include <xmp.h>
#endif
#ifdef VORKEL_HAVE_LIBMIKMOD
#include <mikmod.h>
#endif
#ifdef VORKEL_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRenderSeconds = 60.0;
// Runs per case and repetition; the repetitions of every case run in a
// random order across all cases (unless the command line sets its own), so
// that a change in the machine's load lands on every engine alike.
constexpr int kRuns = 3;
constexpr int kRepetitions = 5;

struct Setting {
  const char* name;
  vorkel::tools::PlayDevice device;
  int rate;
  bool wide;  // 16-bit stereo with linear interpolation, else 8-bit mono without
};
const Setting kSettings[] = {
    {"sb", vorkel::tools::PlayDevice::kSoundBlasterPro, 22222, false},
    {"gus", vorkel::tools::PlayDevice::kUltraSound, 38588, true},  // 617400 / 16 = 38587.5
};

fs::path corpus() {
  if (const char* dir = std::getenv("VORKEL_MODULES")) return dir;
  return fs::path(VORKEL_SOURCE_DIR) / ".." / "shared" / "modules";
}

std::vector<std::string> songs() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(corpus(), ec)) {
    if (entry.path().extension() == ".s3m") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file in memory (/dev/shm) keeps the disk's cost, the same for all, out
// of the comparison, unless VORKEL_RENDER_TO_DISK asks for the temporary
// folder. (vorkel-play writes only regular files, so /dev/null will not do.)
fs::path scratchFile(const char* engine) {
  const fs::path dir = !std::getenv("VORKEL_RENDER_TO_DISK") && fs::is_directory("/dev/shm")
                           ? fs::path("/dev/shm")
                           : fs::temp_directory_path();
  return dir / ("vorkel_render_bench_" + std::to_string(::getpid()) + "_" + engine);
}

long framesToRender(const Setting& s) { return static_cast<long>(kRenderSeconds * s.rate); }
std::size_t bytesPerFrame(const Setting& s) { return s.wide ? 4 : 1; }

// Every run's real-time multiple per setting, song and engine.
std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> results;

template <typename Render>
void measure(benchmark::State& state, const Setting& setting, const char* engine, const std::string& song,
             Render render) {
  const fs::path module = corpus() / (song + ".s3m");
  std::vector<double> multiples;
  for (auto _ : state) {
    // Every run writes a new file, as a render to a new name does: the last
    // run's output is not the render's to free, and the engines would free
    // it at different moments (vorkel-play keeps a file it replaces whole
    // until the new one is complete; fopen truncates it first).
    fs::remove(scratchFile(engine));
    const auto start = Clock::now();
    if (!render(module, setting)) {
      state.SkipWithError("render failed");
      return;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    multiples.push_back(kRenderSeconds / wall);
  }
  state.counters["x_realtime_median"] = vorkel::bench::median(multiples);
  auto& all = results[setting.name][song][engine];
  all.insert(all.end(), multiples.begin(), multiples.end());
  fs::remove(scratchFile(engine));
}

bool renderVorkel(const fs::path& module, const Setting& s) {
  vorkel::tools::PlayOptions o;
  o.module = module.string();
  o.device = s.device;  // its default output
  o.seconds = kRenderSeconds;
  o.wav = scratchFile("vorkel-play").string();
  std::ostringstream out;
  return vorkel::tools::playModule(o, out).status == 0;
}

// Pulls `frames` frames from `fill` in blocks and writes them to the file.
template <typename Fill>
bool pullAndWrite(const char* engine, const Setting& s, Fill fill) {
  std::FILE* f = std::fopen(scratchFile(engine).c_str(), "wb");
  if (!f) return false;
  // Through a buffer as large as vorkel-play's own output's.
  std::vector<char> streamBuffer(vorkel::host::OutputFile::kStreamBufferBytes);
  std::setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
  constexpr long kBlockFrames = 1024;
  std::vector<std::uint8_t> buffer(kBlockFrames * bytesPerFrame(s));
  bool ok = true;
  for (long done = 0; ok && done < framesToRender(s); done += kBlockFrames) {
    ok = fill(buffer.data(), kBlockFrames);
    std::fwrite(buffer.data(), 1, buffer.size(), f);
  }
  std::fclose(f);
  return ok;
}

#ifdef VORKEL_HAVE_LIBXMP
bool renderLibxmp(const fs::path& module, const Setting& s) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, module.c_str()) != 0) {
    xmp_free_context(ctx);
    return false;
  }
  const int format = s.wide ? 0 : XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED | XMP_FORMAT_MONO;
  bool ok = xmp_start_player(ctx, s.rate, format) == 0;
  xmp_set_player(ctx, XMP_PLAYER_INTERP, s.wide ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
  xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
  ok = ok && pullAndWrite("libxmp", s, [&](std::uint8_t* out, long frames) {
         return xmp_play_buffer(ctx, out, static_cast<int>(frames * bytesPerFrame(s)), 0) == 0;
       });
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return ok;
}
#endif

#ifdef VORKEL_HAVE_LIBMIKMOD
bool mikmodReadyFor(const Setting& s) {
  static const Setting* current = nullptr;
  static bool registered = false;
  if (current == &s) return true;
  if (!registered) {
    MikMod_RegisterDriver(&drv_nos);  // no device: the benchmark pulls the mixer's output itself
    MikMod_RegisterLoader(&load_s3m);
    registered = true;
  }
  md_mixfreq = static_cast<UWORD>(s.rate);
  md_mode = s.wide ? DMODE_SOFT_MUSIC | DMODE_16BITS | DMODE_STEREO | DMODE_INTERP : DMODE_SOFT_MUSIC;
  md_reverb = 0;
  if (current ? MikMod_Reset("") != 0 : MikMod_Init("") != 0) return false;
  current = &s;
  return true;
}

bool renderLibmikmod(const fs::path& module, const Setting& s) {
  if (!mikmodReadyFor(s)) return false;
  MODULE* m = Player_Load(module.c_str(), 64, 0);
  if (!m) return false;
  m->wrap = 1;  // play on from the start, as the others do
  Player_Start(m);
  const bool ok = pullAndWrite("libmikmod", s, [&](std::uint8_t* out, long frames) {
    VC_WriteBytes(reinterpret_cast<SBYTE*>(out), static_cast<ULONG>(frames * bytesPerFrame(s)));
    return true;
  });
  Player_Stop();
  Player_Free(m);
  return ok;
}
#endif

#ifdef VORKEL_HAVE_LIBOPENMPT
bool renderLibopenmpt(const fs::path& module, const Setting& s) {
  std::ifstream file(module, std::ios::binary);
  try {
    openmpt::module mod(file, std::clog, {});
    mod.set_repeat_count(-1);  // play on from the start, as the others do
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, s.wide ? 2 : 1);
    mod.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, s.wide ? 100 : 0);
    std::vector<std::int16_t> wide(1024 * 2);
    return pullAndWrite("libopenmpt", s, [&](std::uint8_t* out, long frames) {
      const auto n = static_cast<std::size_t>(frames);
      if (s.wide) {
        mod.read_interleaved_stereo(s.rate, n, reinterpret_cast<std::int16_t*>(out));
        return true;
      }
      // No 8-bit output: the mono 16-bit render is cut to its top byte.
      mod.read(s.rate, n, wide.data());
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((wide[i] >> 8) + 128);
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
}
#endif

void registerAll() {
  for (const Setting& setting : kSettings) {
    for (const std::string& song : songs()) {
      auto add = [&](const char* engine, auto render) {
        const Setting* s = &setting;
        benchmark::RegisterBenchmark((std::string(setting.name) + "/" + engine + "/" + song).c_str(),
                                     [s, engine, song, render](benchmark::State& st) {
                                       measure(st, *s, engine, song, render);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kRuns);
      };
      add("vorkel-play", renderVorkel);
#ifdef VORKEL_HAVE_LIBOPENMPT
      add("libopenmpt", renderLibopenmpt);
#endif
#ifdef VORKEL_HAVE_LIBXMP
      add("libxmp", renderLibxmp);
#endif
#ifdef VORKEL_HAVE_LIBMIKMOD
      add("libmikmod", renderLibmikmod);
#endif
    }
  }
}

void printTable() {
  for (const auto& [setting, bySong] : results) {
    std::size_t runs = 0;
    for (const auto& [song, engines] : bySong) {
      for (const auto& [engine, multiples] : engines) runs = std::max(runs, multiples.size());
    }
    std::printf("\nRender speed, %s: median multiple of real time (%.0f s, %zu runs each, interleaved)\n",
                setting.c_str(), kRenderSeconds, runs);
    std::printf("%-26s %11s %11s %11s %11s %12s\n", "song", "vorkel-play", "libopenmpt", "libxmp", "libmikmod",
                "vs fastest");
    double worst = 0;
    bool first = true;
    for (const auto& [song, engines] : bySong) {
      // A lambda may not capture a structured binding before C++20's
      // change to that (clang 14 refuses it): a plain reference it may.
      const auto& byEngine = engines;
      auto at = [&](const char* e) {
        const auto it = byEngine.find(e);
        return it == byEngine.end() ? 0.0 : vorkel::bench::median(it->second);
      };
      const double ours = at("vorkel-play");
      const double fastest = std::max({at("libopenmpt"), at("libxmp"), at("libmikmod")});
      const double ratio = fastest > 0 ? ours / fastest : 0.0;
      worst = first ? ratio : std::min(worst, ratio);
      first = false;
      std::printf("%-26s %11.0f %11.0f %11.0f %11.0f %11.2fx\n", song.c_str(), ours, at("libopenmpt"), at("libxmp"),
                  at("libmikmod"), ratio);
    }
    std::printf("%-26s %11s %11s %11s %11s %11.2fx\n", "lowest", "", "", "", "", worst);
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  // The repetitions interleaved, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
  static std::string interleaved = "--benchmark_enable_random_interleaving=true";
  static std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
  const bool own = std::any_of(args.begin() + 1, args.end(), [](const char* a) {
    return std::string_view(a).starts_with("--benchmark_repetitions") ||
           std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
  });
  if (!own) args.insert(args.begin() + 1, {repetitions.data(), interleaved.data(), aggregatesOnly.data()});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return vorkel::bench::runThenPrint(count, args.data(), printTable);
}
