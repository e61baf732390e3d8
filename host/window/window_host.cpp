#include "host/window/window_host.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/io/process.h"
#include "host/live/viewer_keys.h"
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

WindowHost::WindowHost(WindowRunOptions options, FrameExchange& frames)
    : options_(std::move(options)), exchange_(frames), keys_(options_.keys, options_.terminalKeys) {
  clock_.setSpeed(options_.speed);
  if (options_.traceDir) {
    trace_.emplace();
    if (auto error = trace_->open(*options_.traceDir); !error.empty()) {
      std::fprintf(stderr, "vorkel: no trace of the window: %s\n", error.c_str());
      trace_.reset();
    }
  }
}

WindowHost::~WindowHost() = default;

std::string WindowHost::finish() { return trace_ ? trace_->close() : ""; }

void WindowHost::beginRun(machine::Machine& machine, std::optional<double> catchUpTo) {
  catchingUp_ = catchUpTo.has_value();
  catchUpTo_ = catchUpTo;
  showStart_.reset();
  quitAt_.reset();
  replayed_ = 0;
  if (!catchingUp_) {
    liveBase_ = lastLive_;
    liveFrom_ = machine.now();
    showRunning_.store(false, std::memory_order_release);
    clock_.restartAt(machine.now());
    std::lock_guard lock(keyboardMutex_);
    keyboard_ = &machine.keyboard();
  }
}

void WindowHost::endRun(const machine::Machine& machine) {
  if (!catchingUp_) lastLive_ = soundTime(machine);
  std::lock_guard lock(keyboardMutex_);
  keyboard_ = nullptr;
}

void WindowHost::sendKeyByte(std::uint8_t code) {
  std::lock_guard lock(keyboardMutex_);
  // Time 0: the byte is due at once and comes in order, once the one
  // before has been read. Keys pressed while a seek catches up are lost.
  if (keyboard_) keyboard_->sendByte(0, code);
}

void WindowHost::command(ViewerCommand c) {
  {
    std::lock_guard lock(commandMutex_);
    switch (c) {
      case ViewerCommand::kTogglePause: ++pauseToggles_; break;
      case ViewerCommand::kResume:
        pauseToggles_ = 0;
        resume_ = true;
        break;
      case ViewerCommand::kStep: ++steps_; break;
      case ViewerCommand::kSeekBack:
        seekBy_ -= kSeekStepSeconds;
        seekAsked_ = true;
        break;
      case ViewerCommand::kSeekForward:
        seekBy_ += kSeekStepSeconds;
        seekAsked_ = true;
        break;
      case ViewerCommand::kSeekHome:
        seekTo_ = 0;
        seekBy_ = 0;
        seekAsked_ = true;
        break;
    }
  }
  commandsWaiting_.store(true, std::memory_order_release);
}

void ViewerNotices::post(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  posted_.fetch_add(1, std::memory_order_release);
}

bool ViewerNotices::takeNewer(std::uint64_t& seen, std::string& text) const {
  if (posted_.load(std::memory_order_acquire) == seen) return false;
  std::lock_guard lock(mutex_);
  seen = posted_.load(std::memory_order_relaxed);
  text = text_;
  return true;
}

ShowStatus WindowHost::status() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

void WindowHost::noteAudioQueue(std::size_t queued, std::size_t target, std::uint64_t underruns) {
  std::lock_guard lock(statusMutex_);
  status_.audioQueued = queued;
  status_.audioTarget = target;
  status_.underruns = underruns;
}

void WindowHost::applySpeed() {
  const bool held = fastForward_.load(std::memory_order_relaxed);
  fastForwardApplied_ = held;
  clock_.setSpeed(options_.speed * (held ? kFastForwardFactor : 1.0));
  if (playback_) playback_({clock_.paused(), clock_.speed()}, false);
}

void WindowHost::applyCommands() {
  if (fastForward_.load(std::memory_order_relaxed) != fastForwardApplied_) applySpeed();
  if (!commandsWaiting_.load(std::memory_order_acquire)) return;
  int toggles = 0;
  {
    std::lock_guard lock(commandMutex_);
    toggles = pauseToggles_;
    pauseToggles_ = 0;
    if (resume_ && clock_.paused()) toggles = 1;
    resume_ = false;
  }
  if (toggles % 2 != 0) {
    if (clock_.paused())
      clock_.resume();
    else
      clock_.pause();
    if (playback_) playback_({clock_.paused(), clock_.speed()}, false);
  }
  std::lock_guard lock(commandMutex_);
  if (!clock_.paused()) steps_ = 0;  // a step is for a paused show only
  commandsWaiting_.store(steps_ > 0 || seekAsked_, std::memory_order_relaxed);
}

bool WindowHost::stepAsked() {
  std::lock_guard lock(commandMutex_);
  if (steps_ == 0) return false;
  --steps_;
  return true;
}

std::optional<machine::VirtualTime> WindowHost::realTimeNow() {
  // Catching up, the machine runs on its virtual clock as in a recording.
  if (catchingUp_) return std::nullopt;
  applyCommands();
  return clock_.now();
}

void WindowHost::consoleWrite(std::string_view text) {
  // A re-run's dialog was shown the first time round.
  if (!catchingUp_) writeConsole(text);
}

std::optional<std::uint8_t> WindowHost::readConsoleKey(machine::Machine&) {
  if (catchingUp_) {
    if (replayed_ < takenKeys_.size()) return takenKeys_[replayed_++];
  }
  if (auto key = keys_.next()) return key;
  // Without a terminal to wait on, a short sleep between looks at the
  // window's keys.
  if (!keys_.terminalUsable()) sleepHost(kKeyWait);
  return std::nullopt;
}

void WindowHost::consoleKeyTaken(std::uint8_t key) {
  if (!catchingUp_) takenKeys_.push_back(key);
}

void WindowHost::textScreenChanged(machine::Machine& machine) {
  if (catchingUp_) return;
  const auto cells = machine.memory().block(machine::kTextMemory, machine::kTextBytes);
  std::copy(cells.begin(), cells.end(), textScratch_.cells.begin());
  textScratch_.cursor = machine.textConsole().cursor();
  textScratch_.palette = machine.vga().palette();
  text_.publish(textScratch_);
}

void WindowHost::videoModeSet(std::uint8_t mode) {
  mode_ = mode;
  if (!catchingUp_) pictureWanted_.store(mode == machine::video_mode::kGraphics320x200, std::memory_order_release);
}

double WindowHost::showSecondsAt(machine::VirtualTime t) const {
  if (!showStart_ || t < *showStart_) return 0;
  return static_cast<double>(t - *showStart_) / static_cast<double>(machine::kNsPerSecond);
}

void WindowHost::goLive(machine::Machine& machine) {
  // What the cards made on the way is handed over now and left out: the
  // sound goes on from here.
  machine.flushAudio();
  catchingUp_ = false;
  liveBase_ = lastLive_;
  liveFrom_ = machine.now();
  clock_.restartAt(machine.now());
  // The timing figures are of the live part of the run.
  timing_ = {};
  ticksRaisedAtStart_ = machine.pit().interruptsRaised();
  if (playback_) playback_({clock_.paused(), clock_.speed()}, true);
  pictureWanted_.store(mode_ == machine::video_mode::kGraphics320x200, std::memory_order_release);
  textScreenChanged(machine);
  std::lock_guard lock(keyboardMutex_);
  keyboard_ = &machine.keyboard();
}

void WindowHost::stopIfAsked(machine::Machine& machine) {
  if (const int sig = stopSignal()) {
    // Asked to stop: the run ends at this frame, its sound handed over.
    machine.flushAudio();
    throw machine::ProgramExit{stoppedStatus(sig), "stopped by " + signalName(sig)};
  }
}

void WindowHost::frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) {
  const platform::FrameNotes notes = std::exchange(notes_, {});
  stopIfAsked(machine);
  const machine::Rate rate = options_.frameRate.value_or(machine.config().frameRate);
  const machine::VirtualTime slot = machine::timeOfCount(machine::countAt(frame.time, rate) + 1, rate);
  if (catchingUp_) {
    if (!showStart_ || showSecondsAt(frame.time) < *catchUpTo_) {
      // On to the next frame slot, as the headless clock does.
      pressEscapeWhenDue(machine);
      machine.advanceTo(slot);
      return;
    }
    goLive(machine);
  }
  applyCommands();
  publishFrame(frame, notes);
  pressEscapeWhenDue(machine);
  seekIfAsked();
  if (options_.frameRate)
    waitForSlot(machine, slot);
  else
    holdWhilePaused(machine);
  seekIfAsked();
}

void WindowHost::publishFrame(const machine::FrameEvent& frame, const platform::FrameNotes& notes) {
  ShownFrame& shown = exchange_.back();
  std::copy_n(frame.pixels.begin(), std::min(frame.pixels.size(), shown.pixels.size()), shown.pixels.begin());
  shown.palette = *frame.palette;
  shown.index = frame.index;
  shown.time = frame.time;
  exchange_.publish();
  frames_.fetch_add(1, std::memory_order_relaxed);
  const double seconds = showSecondsAt(frame.time);
  lastShown_ = seconds;
  if (trace_) {
    const double host = std::chrono::duration<double>(RealTimeClock::Host::now() - hostStart_).count();
    trace_->write(frame, notes, seconds, host);
  }
  std::lock_guard lock(statusMutex_);
  status_.showSeconds = seconds;
  status_.tick = -1;
  for (const platform::FrameValue& v : notes.values)
    if (std::string_view(v.name) == "tick") status_.tick = v.value;
  status_.routine = notes.routine ? notes.routine : "";
  status_.paused = clock_.paused();
  status_.speed = clock_.speed();
  status_.audio = audioFormat_;
}

void WindowHost::seekIfAsked() {
  if (!showStart_) return;
  std::optional<double> target;
  {
    std::lock_guard lock(commandMutex_);
    if (!seekAsked_) return;
    target = std::max(0.0, seekTo_.value_or(lastShown_) + seekBy_);
    seekAsked_ = false;
    seekTo_.reset();
    seekBy_ = 0;
  }
  throw SeekRequest{*target};
}

void WindowHost::waitForSlot(machine::Machine& machine, machine::VirtualTime slot) {
  for (;;) {
    applyCommands();
    seekIfAsked();
    stopIfAsked(machine);
    if (clock_.paused()) {
      if (stepAsked()) {
        // One frame on: the machine runs to the next frame slot.
        clock_.holdAt(slot);
        machine.advanceTo(slot);
        return;
      }
      sleepHost(kMaxSleep);
      continue;
    }
    const machine::VirtualTime now = clock_.now();
    if (now >= slot) return;
    const machine::VirtualTime wake = std::min({slot, machine.nextEventTime(), now + kMaxSleep});
    if (wake > now) sleepUntil(wake);
    machine.advanceTo(std::min(clock_.now(), slot));
    pressEscapeWhenDue(machine);
  }
}

void WindowHost::holdWhilePaused(machine::Machine& machine) {
  // Without frame slots (--fps max) a pause holds the program at its frame.
  for (;;) {
    applyCommands();
    stopIfAsked(machine);
    if (!clock_.paused() || stepAsked()) return;
    seekIfAsked();
    sleepHost(kMaxSleep);
  }
}

void WindowHost::sleepHost(machine::VirtualTime ns) {
  const auto until = RealTimeClock::Host::now() + std::chrono::nanoseconds(ns);
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  timespec at{};
  at.tv_sec = static_cast<time_t>(since / 1'000'000'000);
  at.tv_nsec = static_cast<long>(since % 1'000'000'000);
  // steady_clock is CLOCK_MONOTONIC on Linux.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void WindowHost::sleepUntil(machine::VirtualTime t) {
  const auto left = clock_.hostTimeOf(t) - RealTimeClock::Host::now();
  if (left <= RealTimeClock::Host::duration::zero()) return;
  sleepHost(static_cast<machine::VirtualTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()));
}

void WindowHost::pressEscapeWhenDue(machine::Machine& machine) {
  if (!quitAt_ || (catchingUp_ ? machine.now() : clock_.now()) < *quitAt_) return;
  quitAt_.reset();
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape);
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape | machine::scancode::kBreak);
}

void WindowHost::showStarted(machine::Machine& machine, machine::VirtualTime t) {
  showStart_ = t;
  if (options_.startAt && !startAtDone_ && !catchingUp_) {
    // The first run answered the dialog; the show itself begins at its
    // start time, reached from the power-on on the virtual clock.
    startAtDone_ = true;
    throw SeekRequest{*options_.startAt};
  }
  startAtDone_ = true;
  showRunning_.store(true, std::memory_order_release);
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
  if (catchingUp_) return;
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

void WindowHost::audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                             machine::VirtualTime firstFrame) {
  // With a start time, the sound begins where the show does.
  if (catchingUp_ || (options_.startAt && !startAtDone_)) return;
  audioFormat_ = format;
  for (auto& sink : audioSinks_) sink(format, bytes, firstFrame);
}

}  // namespace vorkel::host
