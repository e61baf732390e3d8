// vorkel-play --wav's render speed as a multiple of real time on every song
// of the corpus (the whole virtual PC: card, DMA, timer and player, the WAV
// written), side by side with libopenmpt, libxmp and libmikmod rendering the
// same modules the same way, in two settings:
//   sb   the Sound Blaster Pro's default: 22222 Hz, mono, 8-bit, no
//        interpolation;
//   gus  the UltraSound with the player's 16 voices: 617400/16 Hz (38588 for
//        the others), stereo, 16-bit, linear interpolation.
// Each setting is measured twice: the render alone, in this process, and
// the whole process (sb-process, gus-process): the vorkel-play program, and
// each library through render_with_<library>, a program that links only
// that library, from start to exit.
// Each engine writes its output the same way: to a new file, through a
// buffer of the same size. Every case runs a fixed number of times, its
// repetitions interleaved with the other cases'; a table of median
// multiples and of our ratio to the fastest other engine follows the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include "bench/library_renders.h"
#include "tools/play/play.h"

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
  const char* deviceOption;  // vorkel-play's --device for it
  int rate;
  bool wide;  // 16-bit stereo with linear interpolation, else 8-bit mono without
};
const Setting kSettings[] = {
    {"sb", vorkel::tools::PlayDevice::kSoundBlasterPro, "sbpro", 22222, false},
    {"gus", vorkel::tools::PlayDevice::kUltraSound, "gus", 38588, true},  // 617400 / 16 = 38587.5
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

// Every run's real-time multiple per setting, song and engine.
std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> results;

template <typename Render>
void measure(benchmark::State& state, const std::string& table, const Setting& setting, const char* engine,
             const std::string& song, Render render) {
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
  auto& all = results[table][song][engine];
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

vorkel::bench::LibraryRender libraryRender(const Setting& s, const char* engine) {
  return {s.rate, s.wide, kRenderSeconds, scratchFile(engine)};
}

// The program at `argv[0]` with the arguments after it, its output to
// /dev/null: true when it ran and exited with 0.
bool runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string secondsText() { return std::to_string(static_cast<int>(kRenderSeconds)); }

bool renderVorkelProcess(const fs::path& module, const Setting& s) {
  return runProcess({std::string(VORKEL_BUILD_DIR) + "/vorkel-play", "--device", s.deviceOption, "--seconds",
                     secondsText(), "--wav", scratchFile("vorkel-play").string(), module.string()});
}

// render_with_<engine> MODULE RATE wide|narrow SECONDS OUT
auto libraryProcess(const char* engine) {
  return [engine](const fs::path& module, const Setting& s) {
    return runProcess({std::string(VORKEL_BUILD_DIR) + "/bench/render_with_" + engine, module.string(),
                       std::to_string(s.rate), s.wide ? "wide" : "narrow", secondsText(),
                       scratchFile(engine).string()});
  };
}

void registerAll() {
  for (const Setting& setting : kSettings) {
    for (const bool process : {false, true}) {
      const std::string table = std::string(setting.name) + (process ? "-process" : "");
      for (const std::string& song : songs()) {
        auto add = [&](const char* engine, auto render) {
          const Setting* s = &setting;
          benchmark::RegisterBenchmark((table + "/" + engine + "/" + song).c_str(),
                                       [table, s, engine, song, render](benchmark::State& st) {
                                         measure(st, table, *s, engine, song, render);
                                       })
              ->Unit(benchmark::kMillisecond)
              ->Iterations(kRuns);
        };
        if (process) {
          add("vorkel-play", renderVorkelProcess);
        } else {
          add("vorkel-play", renderVorkel);
        }
        // In this process, or as render_with_<library> (built beside this
        // benchmark whenever the library is).
        auto library = [&](const char* engine,
                           bool (*inProcess)(const fs::path&, const vorkel::bench::LibraryRender&)) {
          if (process) {
            add(engine, libraryProcess(engine));
          } else {
            add(engine, [engine, inProcess](const fs::path& module, const Setting& s) {
              return inProcess(module, libraryRender(s, engine));
            });
          }
        };
#ifdef VORKEL_HAVE_LIBOPENMPT
        library("libopenmpt", vorkel::bench::renderLibopenmpt);
#endif
#ifdef VORKEL_HAVE_LIBXMP
        library("libxmp", vorkel::bench::renderLibxmp);
#endif
#ifdef VORKEL_HAVE_LIBMIKMOD
        library("libmikmod", vorkel::bench::renderLibmikmod);
#endif
        (void)library;
      }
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
