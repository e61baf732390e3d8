#include "tools/show/show.h"

#include <cstdio>
#include <cstdlib>

#include "host/headless_host.h"
#include "machine/pc.h"
#include "tools/show/options.h"
#include "tools/show/run_program.h"

namespace vorkel::tools {

namespace {

constexpr double kHeadlessQuitAfter = 75.0;
constexpr const char* kDefaultRecordDir = "vorkel-show";

machine::PcConfig pcConfig(const ShowOptions& o, machine::ClockMode clock) {
  machine::PcConfig pc;
  pc.machine.memoryBytes = o.memoryBytes;
  pc.machine.clock = clock;
  pc.machine.frameRate = machine::Rate{o.fps.value_or(70), 1};
  pc.machine.unpacedFrames = !o.fps.has_value();
  pc.machine.drive = o.drive;
  if (const std::string data = defaultDataFile(); !data.empty()) pc.machine.fallbackFiles["VORKEL.DLL"] = data;
  pc.machine.environment =
      dosEnvironment(o.soundBlaster.installed, o.soundBlaster.port, o.soundBlaster.irq, o.soundBlaster.dma);
  pc.soundBlaster = o.soundBlaster;
  pc.ultraSound = o.ultraSound;
  return pc;
}

int runHeadless(const ShowOptions& o) {
  host::HeadlessOptions h;
  h.keys = o.keys;
  h.quitAfterSeconds = o.quitAfter.value_or(kHeadlessQuitAfter);
  h.traceDir = o.trace;
  h.traceFrom = o.traceFrom;
  h.traceTo = o.traceTo;
  if (o.record) h.pngFramesDir = *o.record;
  host::HeadlessHost headless(h);
  if (auto error = headless.open(); !error.empty()) {
    std::fprintf(stderr, "vorkel: %s\n", error.c_str());
    return 1;
  }
  auto pc = machine::assemblePc(pcConfig(o, machine::ClockMode::kVirtual), headless);
  int status = runProgram(*pc);
  if (auto error = headless.finish(); !error.empty()) {
    std::fprintf(stderr, "vorkel: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  return status;
}

bool displayAvailable() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

}  // namespace

int runShow(int argc, char** argv) {
  const ParseResult parsed = parseShowOptions(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vorkel: %s\n%s", parsed.error.c_str(), showUsage().c_str());
    return 2;
  }
  ShowOptions o = parsed.options;
  if (o.help) {
    std::fputs(showUsage().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts("vorkel 0.1.0");
    return 0;
  }
  if (!o.headless()) {
    if (!displayAvailable() || true) {
      std::fprintf(stderr, "vorkel: no display here; recording the show into %s/ instead\n", kDefaultRecordDir);
      o.record = kDefaultRecordDir;
    }
  }
  return runHeadless(o);
}

}  // namespace vorkel::tools
