#include "host/window_host.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/process.h"
#include "machine/machine.h"
#include "machine/text_mode.h"

namespace vorkel::host {

namespace {

// The longest sleep while a frame waits for its slot: the sound devices
// render what they owe only when the machine is advanced, so their output
// keeps coming in small steps.
constexpr machine::VirtualTime kMaxSleep = 4'000'000;

constexpr machine::VirtualTime kKeyWait = 10'000'000;  // between looks for a window key

constexpr int kTimerIrq = 0;
constexpr machine::Rate kPitRate{machine::kPitClockNumerator, machine::kPitClockDenominator};

}  // namespace

machine::VirtualTime RealTimeClock::now() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Host::now() - origin_).count();
  auto t = static_cast<machine::VirtualTime>(std::max<std::int64_t>(elapsed, 0));
  if (t <= last_) return last_;
  last_ = t;
  return t;
}

RealTimeClock::Host::time_point RealTimeClock::hostTimeOf(machine::VirtualTime t) const {
  return origin_ + std::chrono::nanoseconds(t);
}

WindowHost::WindowHost(WindowRunOptions options, FrameExchange& frames)
    : options_(std::move(options)), exchange_(frames), keys_(options_.keys, options_.terminalKeys) {}

void WindowHost::consoleWrite(std::string_view text) { writeConsole(text); }

std::optional<std::uint8_t> WindowHost::readConsoleKey(machine::Machine&) {
  if (auto key = keys_.next()) return key;
  // Without a terminal to wait on, a short sleep between looks at the
  // window's keys.
  if (!keys_.terminalUsable()) sleepUntil(clock_.now() + kKeyWait);
  return std::nullopt;
}

void WindowHost::textScreenChanged(machine::Machine& machine) {
  const auto cells = machine.memory().block(machine::kTextMemory, machine::kTextBytes);
  std::copy(cells.begin(), cells.end(), textScratch_.cells.begin());
  textScratch_.cursor = machine.textConsole().cursor();
  textScratch_.palette = machine.vga().palette();
  text_.publish(textScratch_);
}

void WindowHost::videoModeSet(std::uint8_t mode) {
  pictureWanted_.store(mode == machine::video_mode::kGraphics320x200, std::memory_order_release);
}

void WindowHost::frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) {
  if (const int sig = stopSignal()) {
    // Asked to stop: the run ends at this frame, its sound handed over.
    machine.flushAudio();
    throw machine::ProgramExit{stoppedStatus(sig), "stopped by " + signalName(sig)};
  }
  ShownFrame& slot = exchange_.back();
  std::copy_n(frame.pixels.begin(), std::min(frame.pixels.size(), slot.pixels.size()), slot.pixels.begin());
  slot.palette = *frame.palette;
  slot.index = frame.index;
  slot.time = frame.time;
  exchange_.publish();
  frames_.fetch_add(1, std::memory_order_relaxed);
  pressEscapeWhenDue(machine);
  if (options_.frameRate) {
    const machine::Rate rate = *options_.frameRate;
    waitForSlot(machine, machine::timeOfCount(machine::countAt(frame.time, rate) + 1, rate));
  }
}

void WindowHost::waitForSlot(machine::Machine& machine, machine::VirtualTime slot) {
  for (;;) {
    const machine::VirtualTime now = clock_.now();
    if (now >= slot) return;
    const machine::VirtualTime wake = std::min({slot, machine.nextEventTime(), now + kMaxSleep});
    if (wake > now) sleepUntil(wake);
    machine.advanceTo(std::min(clock_.now(), slot));
    pressEscapeWhenDue(machine);
  }
}

void WindowHost::sleepUntil(machine::VirtualTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.hostTimeOf(t).time_since_epoch());
  timespec until{};
  until.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
  until.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
  // steady_clock is CLOCK_MONOTONIC on Linux.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void WindowHost::pressEscapeWhenDue(machine::Machine& machine) {
  if (!quitAt_ || clock_.now() < *quitAt_) return;
  quitAt_.reset();
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape);
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape | machine::scancode::kBreak);
}

void WindowHost::showStarted(machine::Machine& machine, machine::VirtualTime t) {
  if (options_.quitAfterSeconds) quitAt_ = machine::timeAfterSeconds(t, *options_.quitAfterSeconds);
  // Every tick of the show's timer notes how late it was taken.
  ticksRaisedAtStart_ = machine.pit().interruptsRaised();
  machine::Machine::IrqHandler handler = machine.irqHandler(kTimerIrq);
  machine.setIrqHandler(kTimerIrq, [this, &machine, handler] {
    noteTick(machine);
    handler();
  });
}

void WindowHost::noteTick(machine::Machine& machine) {
  // The timer's next period ends at nextEventTime(); the one being taken
  // ended a period before.
  const machine::Pit& pit = machine.pit();
  const machine::VirtualTime period = machine::timeOfCount(pit.divisor(), kPitRate);
  const machine::VirtualTime next = pit.nextEventTime();
  const machine::VirtualTime due = next > period ? next - period : 0;
  const machine::VirtualTime now = clock_.now();
  ++timing_.ticksTaken;
  timing_.ticksRaised = pit.interruptsRaised() - ticksRaisedAtStart_;
  if (now > due) timing_.worstLateness = std::max(timing_.worstLateness, now - due);
}

void WindowHost::audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  for (auto& sink : audioSinks_) sink(format, bytes);
}

}  // namespace vorkel::host
