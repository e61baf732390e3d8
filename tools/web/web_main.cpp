// The show's front end in a web page: the page (vorkel-page.js) puts the
// data file into the drive folder and calls main with what its address
// asked for:
//   --keys TEXT       the dialog's answers, handed out first
//   --at SECONDS      deterministic: run on the virtual clock to that show
//                     time and report the last frame at or before it
//   --quit-after S    live: Esc S seconds after the show starts
//   --speed N         live: the show's clock N times the page's (0.25 to 8)
//   --start-at S      live: the show begins at show time S (after the dialog)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/web/browser.h"
#include "host/web/web_host.h"
#include "machine/pc.h"
#include "tools/show/run_program.h"

namespace {

using namespace vorkel;

constexpr const char* kDrive = "/drive";         // the page writes vorkel.dll here
constexpr std::uint32_t kFps = 70;               // frame slots of the emulated PC, as natively
constexpr double kSlowest = 0.25, kFastest = 8;  // --speed, as in the window

bool seconds(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0;
}

// Empty on success, else what was wrong.
std::string parse(int argc, char** argv, host::WebRunOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return name + " needs a value";
    const char* value = argv[++i];
    double s = 0;
    if (name == "--keys") {
      o.keys = value;
    } else if (name == "--at" && seconds(value, s)) {
      o.stopAt = s;
    } else if (name == "--quit-after" && seconds(value, s)) {
      o.quitAfterSeconds = s;
    } else if (name == "--speed" && seconds(value, s) && s >= kSlowest && s <= kFastest) {
      o.speed = s;
    } else if (name == "--start-at" && seconds(value, s)) {
      o.startAt = s;
    } else {
      return "not understood: " + name + " " + value;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  host::WebRunOptions options;
  options.frameRate = machine::Rate{kFps, 1};
  if (const std::string error = parse(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "vorkel: %s\n", error.c_str());
    vorkel_report_end(2);
    return 2;
  }
  host::WebHost host(options);
  machine::PcConfig pc;
  pc.machine.clock = host.deterministic() ? machine::ClockMode::kVirtual : machine::ClockMode::kRealTime;
  pc.machine.frameRate = options.frameRate;
  pc.machine.drive = kDrive;
  pc.machine.environment = tools::dosEnvironment(pc.soundBlaster.installed, pc.soundBlaster.port, pc.soundBlaster.irq,
                                                 pc.soundBlaster.dma);
  pc.machine.programPath = tools::kProgramDosPath;
  // A seek ends a run and starts the program again from the PC's power-on,
  // caught up on the virtual clock.
  int status = 1;
  std::optional<double> catchUpTo;
  for (;;) {
    auto machine = machine::assemblePc(pc, host);
    host.beginRun(*machine, catchUpTo);
    try {
      status = tools::runProgram(*machine, host);
      break;
    } catch (const host::SeekRequest& seek) {
      catchUpTo = seek.showSeconds;
    }
  }
  if (const auto frame = host.stoppedFrame(); frame && host.stopped()) {
    vorkel_report_stop(static_cast<double>(frame->index), static_cast<double>(frame->tick), frame->showSeconds,
                       frame->frameCrc, frame->paletteCrc);
  } else if (host.stopped()) {
    std::fprintf(stderr, "vorkel: no frame was presented by show time %g s\n", *options.stopAt);
    vorkel_report_end(1);
  } else {
    host.reportLive();
    vorkel_report_end(status);
  }
  return status;
}
