/*
 * Hands each completed frame to the optional trace, the optional PNG recorder and the frame sinks,
 * and audio to its own sinks. The recorders exist only once open() has created them from the
 * options. Frame times count from the moment showStarted() stores.
 */
#include "host/headless_host.h"

#include "machine/machine.h"

namespace vorkel::host {

double showSeconds(std::optional<machine::VirtualTime> showStart, machine::VirtualTime t) {
  if (!showStart) return 0.0;
  // The signed difference makes a time before the start negative; 1,500,000,000 ns after it gives
  // 1.5.
  const auto ns = static_cast<double>(static_cast<std::int64_t>(t - *showStart));
  return ns / static_cast<double>(machine::kNsPerSecond);
}

HeadlessHost::HeadlessHost(HeadlessOptions options)
    : options_(std::move(options)), keys_(options_.keys, /*terminalAllowed=*/true) {}

std::string HeadlessHost::open() {
  if (options_.traceDir) {
    trace_.emplace();
    trace_->setRange(options_.traceFrom, options_.traceTo);
    // On failure trace_ stays engaged, so finish() would still call close() on it.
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
  // A trace error takes precedence; PNG write errors surface only here, since write() returns
  // nothing.
  if (error.empty() && png_) error = png_->error();
  return error;
}

void HeadlessHost::consoleWrite(std::string_view text) { writeConsole(text); }

std::optional<std::uint8_t> HeadlessHost::readConsoleKey(machine::Machine&) { return keys_.next(); }

void HeadlessHost::frameComplete(machine::Machine&, const machine::FrameEvent& frame) {
  ++frames_;
  const double seconds = showSeconds(showStart_, frame.time);
  if (trace_) trace_->write(frame, seconds);
  if (png_) png_->write(frame);
  for (auto& sink : frameSinks_) sink(frame, seconds);
}

void HeadlessHost::showStarted(machine::Machine& machine, machine::VirtualTime t) {
  showStart_ = t;
  if (options_.quitAfterSeconds) {
    // A fractional limit works: 2.5 becomes 2,500,000,000 ns, and Escape is due that long after t.
    const auto delay = static_cast<machine::VirtualTime>(*options_.quitAfterSeconds * 1e9);
    machine.keyboard().pressKey(t + delay, machine::scancode::kEscape);
  }
}

void HeadlessHost::audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  for (auto& sink : audioSinks_) sink(format, bytes);
}

}  // namespace vorkel::host
