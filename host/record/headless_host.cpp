#include "host/record/headless_host.h"

#include <cstdio>
#include <utility>

#include "host/io/process.h"
#include "machine/machine.h"

namespace vorkel::host {

double showSeconds(std::optional<machine::VirtualTime> showStart, machine::VirtualTime t) {
  if (!showStart) return 0.0;
  const auto ns = static_cast<double>(static_cast<std::int64_t>(t - *showStart));
  return ns / static_cast<double>(machine::kNsPerSecond);
}

HeadlessHost::HeadlessHost(HeadlessOptions options)
    : options_(std::move(options)), keys_(options_.keys, /*terminalAllowed=*/true), recording_(!options_.startAt) {}

std::string HeadlessHost::open() {
  if (options_.traceDir) {
    trace_.emplace();
    trace_->setRange(options_.traceFrom, options_.traceTo);
    if (auto error = trace_->open(*options_.traceDir); !error.empty()) return error;
  }
  if (options_.pngFramesDir) {
    png_.emplace();
    if (auto error = png_->open(*options_.pngFramesDir); !error.empty()) return error;
  }
  return "";
}

std::string HeadlessHost::finish() {
  std::string error;
  if (trace_) error = trace_->close();
  if (error.empty() && png_) error = png_->error();
  // The frames made are kept whole, whatever ended the run.
  if (png_)
    if (auto why = png_->finish(); error.empty()) error = why;
  return error;
}

void HeadlessHost::consoleWrite(std::string_view text) { writeConsole(text); }

std::optional<std::uint8_t> HeadlessHost::readConsoleKey(machine::Machine&) { return keys_.next(); }

void HeadlessHost::stopAfterFrame(int status, std::string message) {
  if (!stop_) stop_ = machine::ProgramExit{status, std::move(message)};
}

void HeadlessHost::frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) {
  ++frames_;
  const platform::FrameNotes notes = std::exchange(notes_, {});
  const double seconds = showSeconds(showStart_, frame.time);
  if (!recording_ && showStart_ && seconds >= *options_.startAt) {
    // The machine runs on as it would have: the sound from here is the
    // uninterrupted run's, batch for batch, and the sinks leave out what
    // fell due up to this frame.
    recording_ = true;
    for (auto& sink : startSinks_) sink(frame.time);
  }
  if (recording_) {
    if (trace_) trace_->write(frame, notes, seconds);
    if (png_) png_->write(frame);
    for (auto& sink : frameSinks_) sink(frame, seconds);
  }
  if (const int sig = stopSignal()) {
    // The signal is why the run ends, whatever failed on the way.
    char text[128];
    std::snprintf(text, sizeof text, "stopped by %s at %.2f s of the show (frame %llu)", signalName(sig).c_str(),
                  seconds, static_cast<unsigned long long>(frame.index));
    stop_ = machine::ProgramExit{stoppedStatus(sig), text};
  }
  // A file that cannot be whole any more ends the run; finish() says why.
  if ((trace_ && trace_->failed()) || (png_ && !png_->error().empty())) stopAfterFrame(1, "");
  if (!stop_) return;
  // The run ends with this frame: the sound up to it goes into the files too.
  machine.flushAudio();
  throw *stop_;
}

void HeadlessHost::showStarted(machine::Machine& machine, machine::VirtualTime t) {
  showStart_ = t;
  if (options_.quitAfterSeconds)
    machine.keyboard().pressKey(machine::timeAfterSeconds(t, *options_.quitAfterSeconds), machine::scancode::kEscape);
}

void HeadlessHost::audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                               machine::VirtualTime firstFrame) {
  for (auto& sink : audioSinks_) sink(format, bytes, firstFrame);
}

}  // namespace vorkel::host
