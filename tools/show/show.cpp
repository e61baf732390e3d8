#include "tools/show/show.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "host/frame_pixels.h"
#include "host/io/files.h"
#include "host/io/process.h"
#include "host/io/terminal.h"
#include "host/record/frame_recorder.h"
#include "host/record/headless_host.h"
#include "host/record/progress.h"
#include "host/record/sound_capture.h"
#include "host/record/video_recorder.h"
#include "host/window/frame_exchange.h"
#include "host/window/screenshot.h"
#include "host/window/sdl_window.h"
#include "host/window/speakers.h"
#include "host/window/window_host.h"
#include "machine/dos.h"
#include "machine/pc.h"
#include "tools/data/data_file.h"
#include "tools/data/icon.h"
#include "tools/show/data_search.h"
#include "tools/show/options.h"
#include "tools/show/run_program.h"

namespace vorkel::tools {

namespace {

constexpr const char* kDefaultRecordDir = "vorkel-show";
// The window's own icon, for window managers that do not take the desktop
// entry's: as large as a switcher shows it, drawn in a few milliseconds.
constexpr int kWindowIconSize = 64;

machine::PcConfig pcConfig(const ShowOptions& o, const DataSearch& data, machine::ClockMode clock) {
  machine::PcConfig pc;
  pc.machine.memoryBytes = o.memoryBytes;
  pc.machine.clock = clock;
  pc.machine.frameRate = machine::Rate{o.fps.value_or(kDefaultFps), 1};
  pc.machine.unpacedFrames = !o.fps.has_value();
  pc.machine.drive = o.drive;
  useDataFile(data, pc.machine);
  pc.machine.environment = dosEnvironment(o.soundBlaster.installed, o.soundBlaster.port, o.soundBlaster.irq,
                                          o.soundBlaster.dma);
  pc.machine.programPath = kProgramDosPath;
  pc.soundBlaster = o.soundBlaster;
  pc.ultraSound = o.ultraSound;
  return pc;
}

void complain(const std::string& message) { std::fprintf(stderr, "vorkel: %s\n", message.c_str()); }

// A failure found while finishing the files makes a normal end a failed one.
void finishWith(int& status, const std::string& error) {
  if (error.empty()) return;
  complain(error);
  if (status == 0) status = 1;
}

// The capture's sound lasts up to `end`, the time the recording ends at;
// true when the file was made.
bool closeCapture(int& status, std::optional<host::SoundCapture>& capture, machine::VirtualTime end) {
  if (!capture) return false;
  const host::SoundCapture::Closed closed = capture->close(end);
  if (closed.failed)
    finishWith(status, closed.message);
  else if (!closed.message.empty())
    complain(closed.message);
  return capture->started() && !closed.failed;
}

// After a failed or stopped recording: which of its files are there, whole.
void sayWhatIsLeft(const std::filesystem::path& dir, const std::optional<host::VideoRecorder>& video, bool pngFrames,
                   std::uint64_t pngWritten, bool audio, bool stopped) {
  std::vector<std::string> files;
  if (video && video->made()) files.push_back(video->withSound() ? "video.mp4" : "video.mp4 (without sound)");
  if (pngFrames && pngWritten > 0) files.push_back("frames/ (" + std::to_string(pngWritten) + " PNG frames)");
  if (audio) files.push_back("audio.wav");
  std::string list;
  for (std::size_t i = 0; i < files.size(); ++i)
    list += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
  if (files.empty())
    complain(dir.string() + " holds no recording");
  else
    complain(dir.string() + " holds " + list + (stopped ? ", whole, up to the stop" : ", each whole"));
}

// A recording owns its folder's video.mp4, audio.wav and frames/: once this
// run has made any of them, the ones it did not make anew go (after its own
// are whole), so that the folder never holds two runs; a run that made none
// leaves the folder as it was. "" or what could not be removed.
std::string removeEarlierOutputs(const std::filesystem::path& dir, bool video, bool frames, bool audio) {
  if (!video && !frames && !audio) return "";
  for (const auto& [made, name] : {std::pair{video, "video.mp4"}, std::pair{audio, "audio.wav"}}) {
    std::error_code ec;
    const std::filesystem::path earlier = dir / name;
    if (made || !std::filesystem::is_regular_file(std::filesystem::symlink_status(earlier, ec))) continue;
    if (!std::filesystem::remove(earlier, ec) && ec)
      return "cannot remove the earlier recording's " + earlier.string() + ": " + ec.message();
  }
  return frames ? "" : host::removeFrames(dir);
}

// A run without a window takes the dialog's keys from --keys, then from
// the terminal; with neither (and no ULTRASND to skip the dialog) it could
// only stop at the first question, so it does not start.
bool dialogCannotBeAnswered(const ShowOptions& o) {
  const char* ultrasnd = std::getenv("ULTRASND");
  return o.keys.empty() && !(ultrasnd && *ultrasnd) && !host::Terminal::available();
}

int refuseWithoutKeys() {
  complain(machine::kNoKeysMessage);
  return machine::kNoKeysStatus;
}

host::VideoFormat videoFormat(const ShowOptions& o) {
  host::VideoFormat f;
  f.codec = o.videoCodec;
  if (o.videoWidth > 0) {
    f.width = o.videoWidth;
    f.height = o.videoHeight;
  } else if (o.videoCodec == host::VideoCodec::kLossless) {
    f.width = host::kFrameWidth;
    f.height = host::kFrameHeight;
  }
  return f;
}

double seconds(machine::VirtualTime t) { return static_cast<double>(t) / static_cast<double>(machine::kNsPerSecond); }

int runHeadless(const ShowOptions& o, const DataSearch& data) {
  const double quitAfter = o.quitAfter.value_or(kHeadlessQuitAfter);
  host::HeadlessOptions h;
  h.keys = o.keys;
  h.quitAfterSeconds = quitAfter;
  h.traceDir = o.trace;
  h.traceFrom = o.traceFrom;
  h.traceTo = o.traceTo;
  h.startAt = o.startAt;

  std::optional<host::VideoRecorder> video;
  std::optional<host::SoundCapture> recordedSound, wav;
  bool pngFrames = false;
  bool madeRecordDir = false;
  if (o.record) {
    std::error_code ec;
    madeRecordDir = std::filesystem::create_directories(*o.record, ec);
    if (ec) {
      complain("cannot create " + o.record->string() + ": " + ec.message());
      return 1;
    }
    recordedSound.emplace(*o.record / "audio.wav", o.startAt.has_value());
  }
  if (o.wav) wav.emplace(*o.wav, o.startAt.has_value());
  // The sound files are made with the first sound; a name that cannot take
  // one is refused before the run, not after it.
  for (const auto* capture : {&recordedSound, &wav}) {
    if (!*capture) continue;
    if (auto why = host::checkOutputTarget((*capture)->path()); !why.empty()) {
      complain(why + ": no recording made");
      return 1;
    }
  }
  if (o.record) {
    if (const auto ffmpeg = host::findOnPath("ffmpeg")) {
      video.emplace();
      if (auto error = video->start(*ffmpeg, *o.record, *o.fps, videoFormat(o)); !error.empty()) {
        complain(error + ": no recording made");
        return 1;
      }
    } else {
      complain("ffmpeg is not on PATH: the frames go into " + (*o.record / "frames").string() + " as PNG files");
      h.pngFramesDir = *o.record;
      pngFrames = true;
    }
  }

  host::HeadlessHost headless(h);
  if (auto error = headless.open(); !error.empty()) {
    complain(o.record ? error + ": no recording made" : error);
    return 1;
  }
  auto pc = machine::assemblePc(pcConfig(o, data, machine::ClockMode::kVirtual), headless);
  const machine::Machine& m = *pc;
  host::ProgressBar progress(quitAfter, o.record && host::ProgressBar::stderrIsTerminal());
  headless.addFrameSink([&](const machine::FrameEvent& frame, double showSeconds) {
    // A failed encoder ends the recording at once; finish() says why.
    if (video && !video->write(frame)) headless.stopAfterFrame(1, "");
    if (o.record) progress.update(showSeconds, seconds(frame.time));
    if (video) progress.updateVideo({video->framesEncoded(), video->backlog()});
  });
  headless.addAudioSink(
      [&](const machine::AudioFormat& format, std::span<const std::uint8_t> bytes, machine::VirtualTime first) {
        if (recordedSound) recordedSound->write(format, bytes, first);
        if (wav) wav->write(format, bytes, first);
      });
  headless.addStartSink([&](machine::VirtualTime t) {
    if (recordedSound) recordedSound->begin(t);
    if (wav) wav->begin(t);
  });

  // A stop signal ends the run at the next frame, and the files are finished.
  host::armStopSignals();
  int status = runProgram(*pc, headless);
  finishWith(status, headless.finish());
  const bool haveSound = closeCapture(status, recordedSound, m.now());
  closeCapture(status, wav, m.now());
  if (video) {
    std::optional<host::SoundTrack> track;
    if (haveSound && video->firstFrameTime()) {
      const auto start = static_cast<double>(*recordedSound->startTime());
      const auto first = static_cast<double>(*video->firstFrameTime());
      track = host::SoundTrack{recordedSound->path(), (start - first) / static_cast<double>(machine::kNsPerSecond)};
    }
    // The encoders catch up with the show; the bar follows them.
    const std::string error = video->finish(track, [&] {
      progress.updateVideo({video->framesEncoded(), video->backlog()});
    });
    if (const int sig = host::stopSignal(); sig && status == 0) {
      // The show had ended; the signal came while the encoders caught up.
      complain("stopped by " + host::signalName(sig) + " while the video was being encoded");
      status = host::stoppedStatus(sig);
    }
    finishWith(status, error);
  }
  if (o.record) progress.finish(host::showSeconds(headless.showStart(), m.now()));
  if (o.record)
    finishWith(status, removeEarlierOutputs(*o.record, video && video->made(), headless.pngFramesMade(), haveSound));
  // Frames written but not put in place (the folder could not take the
  // place of frames/) are not there to be named.
  const std::uint64_t pngWritten = headless.pngFramesMade() ? headless.pngFramesWritten() : 0;
  if (pngFrames && pngWritten > 0)
    std::fprintf(stderr, "vorkel: to make the video: %s\n",
                 host::pngVideoCommand(*o.record, *o.fps, haveSound).c_str());
  if (o.record && status != 0) sayWhatIsLeft(*o.record, video, pngFrames, pngWritten, haveSound, status > 128);
  if (madeRecordDir && status != 0) {
    // A folder this run made and left empty goes again (remove() leaves a
    // folder that holds anything).
    std::error_code ec;
    std::filesystem::remove(*o.record, ec);
  }
  return status;
}

int recordInstead(ShowOptions o, const DataSearch& data, const std::string& why) {
  if (const std::string fault = headlessStartFault(o); !fault.empty()) {
    const cli::Outcome refused = cli::usageError("vorkel", fault);
    std::fputs(refused.err.c_str(), stderr);
    return *refused.exit;
  }
  if (dialogCannotBeAnswered(o)) {
    complain("no display here (" + why + "), so the show would be recorded, but " + machine::kNoKeysMessage);
    return machine::kNoKeysStatus;
  }
  complain("no display here (" + why + "); recording the show into " + std::string(kDefaultRecordDir) + "/ instead");
  o.record = kDefaultRecordDir;
  if (!o.fps) o.fps = kDefaultFps;  // a recording runs on the virtual clock
  return runHeadless(o, data);
}

void printTiming(const host::WindowHost& host) {
  // For measuring the window's timing: VORKEL_STATS=1 prints how late the
  // show's timer interrupts were taken.
  const char* stats = std::getenv("VORKEL_STATS");
  if (!stats || !*stats) return;
  const host::TickTiming t = host.tickTiming();
  std::fprintf(stderr, "vorkel: %llu frames; %llu of %llu timer ticks taken, worst %.3f ms late\n",
               static_cast<unsigned long long>(host.framesPresented()), static_cast<unsigned long long>(t.ticksTaken),
               static_cast<unsigned long long>(t.ticksRaised), static_cast<double>(t.worstLateness) / 1e6);
}

// Where the window's trace goes (for measuring the window: every frame
// shown, with the host's time beside the show's).
std::optional<std::filesystem::path> windowTraceDir() {
  const char* dir = std::getenv("VORKEL_WINDOW_TRACE");
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

// The window's icon, drawn from the data file as the installed icons are;
// none from a file that fails the check (the show says what is wrong with
// it) or that the PC could not hold.
std::vector<std::uint8_t> windowIcon(const DataSearch& data, std::uint64_t memoryBytes) {
  if (!data.found) return {};
  const host::InputFile in = host::readInputFile(data.found->file, memoryBytes);
  if (!in.error.empty() || !vorkel::data::checkDataFile(in.bytes).empty()) return {};
  return vorkel::data::iconPixels(in.bytes, kWindowIconSize);
}

int runWindow(const ShowOptions& o, const DataSearch& data) {
  host::SdlWindow window;
  host::WindowSettings settings{static_cast<int>(o.scale), o.aspect, o.fullscreen,
                                o.screenshotDir.value_or(host::defaultScreenshotDir())};
  settings.icon = windowIcon(data, o.memoryBytes);
  settings.iconSize = kWindowIconSize;
  if (auto why = window.open(settings); !why.empty()) return recordInstead(o, data, why);

  host::FrameExchange frames;
  host::WindowRunOptions w;
  w.keys = o.keys;
  w.quitAfterSeconds = o.quitAfter;
  if (o.fps) w.frameRate = machine::Rate{*o.fps, 1};
  w.speed = o.speed;
  w.startAt = o.startAt;
  w.traceDir = windowTraceDir();
  host::WindowHost host(w, frames);

  // The host's sound device is opened when the chosen card first plays:
  // a run without sound never touches it.
  host::AudioOut speakers;
  bool speakersTried = false;
  host::Playback playback{false, o.speed};
  std::optional<host::SoundCapture> wav;
  if (o.wav) wav.emplace(*o.wav);
  host.addAudioSink(
      [&](const machine::AudioFormat& format, std::span<const std::uint8_t> bytes, machine::VirtualTime first) {
        if (!speakersTried) {
          speakersTried = true;
          if (auto why = speakers.open(); !why.empty()) {
            complain("the show plays without sound: " + why);
            host.notices().post("the show plays without sound:\n" + why);  // a desktop launch has no terminal
          }
          speakers.setSpeed(playback.speed);
          speakers.hold(playback.paused);
        }
        if (speakers.isOpen()) {
          speakers.write(format, bytes);
          host.noteAudioQueue(speakers.queued(), speakers.target(), speakers.underruns());
        }
        if (wav) wav->write(format, bytes, host.soundTimeOf(first));
      });
  host.setPlaybackListener([&](const host::Playback& p, bool discard) {
    playback = p;
    if (discard) speakers.discard();
    speakers.setSpeed(p.speed);
    speakers.hold(p.paused);
  });

  // The DOS program and all its interrupts on a thread of their own; the
  // window's events and drawing here. A seek ends a run and starts the
  // program again from the PC's power-on, caught up on the virtual clock.
  std::atomic<bool> done{false};
  int status = 1;
  machine::VirtualTime end = 0;
  host::armStopSignals();
  std::thread program([&] {
    std::optional<double> catchUpTo;
    for (;;) {
      auto pc = machine::assemblePc(pcConfig(o, data, machine::ClockMode::kRealTime), host);
      host.beginRun(*pc, catchUpTo);
      try {
        status = runProgram(*pc, host);
        end = host.soundTime(*pc);
        host.endRun(*pc);
        break;
      } catch (const host::SeekRequest& seek) {
        catchUpTo = seek.showSeconds;
        host.endRun(*pc);
      }
    }
    done.store(true, std::memory_order_release);
  });
  window.run(host, frames, done);
  program.join();

  if (speakers.isOpen()) {
    if (auto note = speakers.close(); !note.empty()) complain(note);
  }
  closeCapture(status, wav, end);
  finishWith(status, host.finish());
  printTiming(host);
  return status;
}

}  // namespace

int runShow(int argc, char** argv) {
  const ParseResult parsed = parseShowOptions(argc, argv);
  // What the parse says goes out whether the run goes on or not (a note on
  // the config file's place, then the run).
  if (const cli::Outcome& o = parsed.outcome; !o.out.empty() || !o.err.empty() || o.exit) {
    std::fputs(o.out.c_str(), stdout);
    std::fputs(o.err.c_str(), stderr);
    if (o.exit) return *o.exit;
  }
  const ShowOptions& o = parsed.options;
  const DataSearch data = findDataFile(dataSearchInputs(o.data, o.drive));
  if (!data.found) {
    complain(data.error);
    return 1;
  }
  if (o.headless()) {
    if (dialogCannotBeAnswered(o)) return refuseWithoutKeys();
    return runHeadless(o, data);
  }
  return runWindow(o, data);
}

}  // namespace vorkel::tools
