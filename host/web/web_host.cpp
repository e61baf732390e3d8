#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "host/live/viewer_keys.h"
#include "host/set1_keys.h"
#include "host/web/browser.h"
#include "machine/machine.h"

namespace vorkel::host {

namespace {

// The longest sleep while a frame waits for its slot: the sound devices
// render what they owe only when the machine is advanced, and the page's
// keys and sound are looked after at every wake.
constexpr machine::VirtualTime kMaxSleep = 4'000'000;
constexpr machine::VirtualTime kKeyWait = 10'000'000;  // between looks for a key of the page

// A deterministic run gives the browser a turn this often (of the page's
// clock), so the page stays responsive however long the run.
constexpr double kDeterministicTurnMs = 100;
constexpr double kReportMs = 250;      // live counts onto the page
constexpr double kDisplayMs = 100;     // the on-screen display redrawn at most this often
constexpr double kDrawnRateMs = 1000;  // frames drawn per second, counted over this long

// The VGA's blinking in text mode, in frames of its 70 Hz refresh.
constexpr machine::Rate kRefreshRate{70, 1};
constexpr std::uint64_t kCursorBlinkFrames = 8;
constexpr std::uint64_t kCharacterBlinkFrames = 16;

// The sound: the queue's fill before playing starts and that it is held at.
constexpr double kSoundQueueSeconds = 0.05;
constexpr std::size_t kSoundBatchFrames = 8192;  // the most handed to the page at once

constexpr int kTimerIrq = 0;

std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::int64_t noteValue(const platform::FrameNotes& notes, std::string_view name) {
  for (const platform::FrameValue& v : notes.values)
    if (name == v.name) return v.value;
  return 0;
}

// Show time of a frame presented at t, in seconds, as the trace gives it
// (the headless host's showSeconds lives with the recorders, which the web
// build does not have).
double showSeconds(std::optional<machine::VirtualTime> showStart, machine::VirtualTime t) {
  if (!showStart) return 0.0;
  return static_cast<double>(static_cast<std::int64_t>(t - *showStart)) / static_cast<double>(machine::kNsPerSecond);
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = crcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

WebHost::WebHost(WebRunOptions options)
    : options_(std::move(options)),
      keys_(options_.keys, /*terminalAllowed=*/false),
      keptPixels_(kFramePixels),
      rgba_(machine::kTextPixels * 4),
      textPixels_(machine::kTextPixels),
      soundScratch_(kSoundBatchFrames) {
  clock_.setSpeed(options_.speed);
}

WebHost::~WebHost() = default;

std::optional<StoppedFrame> WebHost::stoppedFrame() const {
  if (!kept_) return std::nullopt;
  StoppedFrame f = *kept_;
  f.frameCrc = crc32(keptPixels_);
  f.paletteCrc = crc32(keptPalette_);
  return f;
}

LiveCounts WebHost::liveCounts() const {
  LiveCounts c = counts_;
  if (sound_) c.queueUnderruns = sound_->underruns();
  return c;
}

std::optional<machine::VirtualTime> WebHost::realTimeNow() {
  // Catching up, the machine runs on its virtual clock as in a recording.
  if (deterministic() || catchingUp_) return std::nullopt;
  return clock_.now();
}

void WebHost::beginRun(machine::Machine& machine, std::optional<double> catchUpTo) {
  catchingUp_ = catchUpTo.has_value();
  catchUpTo_ = catchUpTo;
  showStart_.reset();
  quitAt_.reset();
  replayed_ = 0;
  showRunning_ = false;
  if (!catchingUp_) clock_.restartAt(machine.now());
}

void WebHost::consoleKeyTaken(std::uint8_t key) {
  if (!catchingUp_) takenKeys_.push_back(key);
}

void WebHost::consoleWrite(std::string_view text) {
  // A re-run's dialog was shown the first time round.
  if (!catchingUp_) writeConsole(text);
}

std::optional<std::uint8_t> WebHost::readConsoleKey(machine::Machine& machine) {
  if (catchingUp_ && replayed_ < takenKeys_.size()) return takenKeys_[replayed_++];
  if (auto key = keys_.next()) return key;
  if (deterministic()) return std::nullopt;
  // Nothing given in advance: the page's keys reach DOS through the BIOS,
  // so the browser gets its turn while DOS waits.
  if (!keyWaitReported_) {
    keyWaitReported_ = true;
    web::reportKeyWait();
  }
  sleepUntil(clock_.now() + kKeyWait);
  takeBrowserTurn(machine);
  return std::nullopt;
}

void WebHost::videoModeSet(std::uint8_t mode) {
  mode_ = mode;
  textShown_ = mode != machine::video_mode::kGraphics320x200;
  if (deterministic() || catchingUp_) return;
  web::reportVideoMode(mode);
  if (!textShown_) {
    // Mode 13h starts black until the first frame comes.
    const machine::DacPalette black{};
    std::fill(keptPixels_.begin(), keptPixels_.end(), std::uint8_t{0});
    drawFrame(keptPixels_, black);
  }
}

void WebHost::textScreenChanged(machine::Machine& machine) {
  if (deterministic() || catchingUp_) return;
  blinkPhase_ = -1;
  drawTextScreen(machine);
}

void WebHost::drawTextScreen(machine::Machine& machine) {
  const std::uint64_t frames = machine::countAt(clock_.now(), kRefreshRate);
  const int phase = static_cast<int>((frames / kCursorBlinkFrames) % 4);
  if (phase == blinkPhase_) return;
  blinkPhase_ = phase;
  const bool cursorOn = (frames / kCursorBlinkFrames) % 2 == 0;
  const bool blinkOn = (frames / kCharacterBlinkFrames) % 2 == 0;
  const auto cells = machine.memory().block(machine::kTextMemory, machine::kTextBytes);
  machine::renderTextScreen(cells, machine.textConsole().cursor(), cursorOn, blinkOn, textPixels_);
  const PaletteColours colours = paletteColours(machine.vga().palette());
  std::uint8_t* out = rgba_.data();
  for (std::uint8_t index : textPixels_) {
    const std::uint32_t c = colours[index];
    *out++ = static_cast<std::uint8_t>(c >> 16);
    *out++ = static_cast<std::uint8_t>(c >> 8);
    *out++ = static_cast<std::uint8_t>(c);
    *out++ = 0xFF;
  }
  web::drawPicture(rgba_.data(), machine::kTextPixelWidth, machine::kTextPixelHeight);
}

void WebHost::drawFrame(std::span<const std::uint8_t> pixels, const machine::DacPalette& palette) {
  const PaletteColours colours = paletteColours(palette);
  std::uint8_t* out = rgba_.data();
  for (std::uint8_t index : pixels.first(kFramePixels)) {
    const std::uint32_t c = colours[index];
    *out++ = static_cast<std::uint8_t>(c >> 16);
    *out++ = static_cast<std::uint8_t>(c >> 8);
    *out++ = static_cast<std::uint8_t>(c);
    *out++ = 0xFF;
  }
  web::drawPicture(rgba_.data(), kFrameWidth, kFrameHeight);
}

void WebHost::keepFrame(const machine::FrameEvent& frame) {
  std::copy_n(frame.pixels.begin(), std::min(frame.pixels.size(), keptPixels_.size()), keptPixels_.begin());
  keptPalette_ = *frame.palette;
  kept_ = StoppedFrame{frame.index, noteValue(notes_, "tick"), showSeconds(showStart_, frame.time), 0, 0};
}

void WebHost::frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) {
  if (deterministic()) {
    ++counts_.frames;
    if (showSeconds(showStart_, frame.time) > *options_.stopAt) {
      // The kept frame is the one to report; show it before stopping.
      drawFrame(keptPixels_, keptPalette_);
      stopped_ = true;
      throw machine::ProgramExit{0, ""};
    }
    keepFrame(frame);
    if (const double ms = emscripten_get_now(); ms - lastTurnMs_ >= kDeterministicTurnMs) {
      lastTurnMs_ = ms;
      emscripten_sleep(0);
    }
    return;
  }
  const machine::Rate rate = options_.frameRate;
  const machine::VirtualTime slot = machine::timeOfCount(machine::countAt(frame.time, rate) + 1, rate);
  if (catchingUp_) {
    if (!showStart_ || showSeconds(showStart_, frame.time) < *catchUpTo_) {
      // On to the next frame slot, as the headless clock does; the page
      // keeps its turns.
      pressEscapeWhenDue(machine);
      machine.advanceTo(slot);
      if (const double ms = emscripten_get_now(); ms - lastTurnMs_ >= kDeterministicTurnMs) {
        lastTurnMs_ = ms;
        emscripten_sleep(0);
      }
      return;
    }
    goLive(machine, frame);
  }
  ++counts_.frames;
  drawFrame(frame.pixels, *frame.palette);
  noteFrame(frame);
  pressEscapeWhenDue(machine);
  seekIfAsked();
  waitForSlot(machine, slot);
  seekIfAsked();
}

void WebHost::goLive(machine::Machine& machine, const machine::FrameEvent& frame) {
  // What the cards made on the way is handed over now and left out: the
  // sound goes on from here.
  machine.flushAudio();
  catchingUp_ = false;
  showRunning_ = true;
  clock_.restartAt(machine.now());
  if (sound_) sound_->discard();
  web::reportVideoMode(mode_);
  web::reportLanded(frame.index, noteValue(notes_, "tick"), showSeconds(showStart_, frame.time),
                    crc32(frame.pixels.first(std::min(frame.pixels.size(), kFramePixels))), crc32(*frame.palette));
}

void WebHost::noteFrame(const machine::FrameEvent& frame) {
  status_.showSeconds = showSeconds(showStart_, frame.time);
  status_.tick = noteValue(notes_, "tick");
  status_.routine = notes_.routine ? notes_.routine : "";
  status_.paused = clock_.paused();
  status_.speed = clock_.speed();
  status_.audio = audioFormat_;
}

void WebHost::seekIfAsked() {
  if (!showStart_ || !seekAsked_) return;
  const double target = std::max(0.0, seekTo_.value_or(status_.showSeconds) + seekBy_);
  seekAsked_ = false;
  seekTo_.reset();
  seekBy_ = 0;
  steps_ = 0;
  throw SeekRequest{target};
}

void WebHost::waitForSlot(machine::Machine& machine, machine::VirtualTime slot) {
  bool slept = false;
  for (;;) {
    seekIfAsked();
    if (clock_.paused()) {
      if (steps_ > 0) {
        // One frame on: the machine runs to the next frame slot.
        --steps_;
        clock_.holdAt(slot);
        machine.advanceTo(slot);
        return;
      }
      emscripten_sleep(static_cast<unsigned>(kMaxSleep / 1'000'000));
      takeBrowserTurn(machine);
      continue;
    }
    const machine::VirtualTime now = clock_.now();
    if (now >= slot) break;
    const machine::VirtualTime wake = std::min({slot, machine.nextEventTime(), now + kMaxSleep});
    if (wake > now) {
      sleepUntil(wake);
      slept = true;
    }
    machine.advanceTo(std::min(clock_.now(), slot));
    pressEscapeWhenDue(machine);
    takeBrowserTurn(machine);
  }
  // A host too slow for the slots still lets the browser draw and take keys.
  if (!slept) {
    emscripten_sleep(0);
    takeBrowserTurn(machine);
  }
}

void WebHost::sleepUntil(machine::VirtualTime t) {
  const machine::VirtualTime now = clock_.now();
  if (t <= now) return;
  const double ms = static_cast<double>(t - now) / 1e6;
  // The browser's timers count whole milliseconds: wake at the first one
  // after t, never before it.
  emscripten_sleep(static_cast<unsigned>(std::ceil(ms)));
}

void WebHost::takeBrowserTurn(machine::Machine& machine) {
  takePageKeys(machine);
  feedSound();
  if (textShown_) drawTextScreen(machine);
  updateDisplay();
  if (const double ms = emscripten_get_now(); ms - lastReportMs_ >= kReportMs) {
    lastReportMs_ = ms;
    reportLive();
  }
}

bool WebHost::viewerKeysApply() const { return showRunning_ && !textShown_; }

void WebHost::togglePause() {
  steps_ = 0;  // a step is for a paused show only
  if (clock_.paused())
    clock_.resume();
  else
    clock_.pause();
  status_.paused = clock_.paused();
  if (sound_) sound_->hold(clock_.paused());
  reportLive();
}

void WebHost::applySpeed() {
  clock_.setSpeed(options_.speed * (fastForward_ ? kFastForwardFactor : 1.0));
  status_.speed = clock_.speed();
  if (sound_) sound_->setSpeed(clock_.speed());
}

// The viewer's keys while the show runs in mode 13h, make and break
// swallowed: the program never sees them. True when the key was one.
bool WebHost::takeViewerKey(const web::PageKey& key) {
  const auto u = static_cast<std::size_t>(key.usbUsage);
  if (u >= swallowed_.size()) return false;
  if (!key.pressed) {
    if (!swallowed_[u]) return false;
    swallowed_[u] = false;
    if (key.usbUsage == usb_key::kTab && fastForward_) {
      fastForward_ = false;
      applySpeed();
    }
    return true;
  }
  const std::optional<ViewerKey> k = viewerKeysApply() ? viewerKeyOf(key.usbUsage) : std::nullopt;
  if (!k) return false;
  swallowed_[u] = true;
  switch (*k) {
    case ViewerKey::kPause:
      if (!key.repeat) togglePause();
      break;
    case ViewerKey::kStep:  // held, it steps on
      if (clock_.paused()) ++steps_;
      break;
    case ViewerKey::kFastForward:
      if (!fastForward_) {
        fastForward_ = true;
        applySpeed();
      }
      break;
    case ViewerKey::kSeekBack:
    case ViewerKey::kSeekForward:
      if (!key.repeat) {
        seekBy_ += *k == ViewerKey::kSeekBack ? -kSeekStepSeconds : kSeekStepSeconds;
        seekAsked_ = true;
      }
      break;
    case ViewerKey::kSeekHome:
      if (!key.repeat) {
        seekTo_ = 0;
        seekBy_ = 0;
        seekAsked_ = true;
      }
      break;
    case ViewerKey::kDisplay:
      if (!key.repeat) {
        displayShown_ = !displayShown_;
        displayText_.clear();
        lastDisplayMs_ = 0;
        web::showDisplay(displayShown_);
      }
      break;
  }
  return true;
}

void WebHost::updateDisplay() {
  const double ms = emscripten_get_now();
  if (ms - rateFromMs_ >= kDrawnRateMs) {
    drawnPerSecond_ = rateFromMs_ > 0
                          ? static_cast<double>(counts_.frames - rateFromFrames_) * 1000 / (ms - rateFromMs_)
                          : 0;
    rateFromMs_ = ms;
    rateFromFrames_ = counts_.frames;
  }
  if (!displayShown_ || ms - lastDisplayMs_ < kDisplayMs) return;
  lastDisplayMs_ = ms;
  if (sound_) {
    status_.audioQueued = sound_->queued();
    status_.audioTarget = sound_->target();
    status_.underruns = sound_->underruns();
  }
  const std::string lines = osdLines(status_, drawnPerSecond_);
  if (lines == displayText_) return;
  displayText_ = lines;
  renderOsd(lines, displayPicture_);
  web::drawDisplay(displayPicture_.pixels.data(), displayPicture_.width, displayPicture_.height);
}

void WebHost::takePageKeys(machine::Machine& machine) {
  for (web::PageKey key; web::takeKey(key);) {
    if (takeViewerKey(key)) continue;
    // Esc ends the show: a paused one goes on to see it.
    if (key.pressed && key.usbUsage == usb_key::kEscape && clock_.paused()) togglePause();
    const Set1Bytes codes = set1Codes(key.usbUsage, key.pressed);
    for (std::uint8_t i = 0; i < codes.length; ++i) machine.keyboard().sendByte(0, codes.bytes[i]);
  }
}

void WebHost::pressEscapeWhenDue(machine::Machine& machine) {
  if (!quitAt_ || (catchingUp_ ? machine.now() : clock_.now()) < *quitAt_) return;
  quitAt_.reset();
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape);
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape | machine::scancode::kBreak);
}

void WebHost::showStarted(machine::Machine& machine, machine::VirtualTime t) {
  showStart_ = t;
  if (deterministic()) return;
  if (options_.startAt && !startAtDone_ && !catchingUp_) {
    // The first run answered the dialog; the show itself begins at its
    // start time, reached from the power-on on the virtual clock.
    startAtDone_ = true;
    throw SeekRequest{*options_.startAt};
  }
  startAtDone_ = true;
  if (!catchingUp_) showRunning_ = true;
  if (options_.quitAfterSeconds) quitAt_ = t + static_cast<machine::VirtualTime>(*options_.quitAfterSeconds * 1e9);
  // Every tick of the show's timer counted as it is taken.
  machine::Machine::IrqHandler handler = machine.irqHandler(kTimerIrq);
  machine.setIrqHandler(kTimerIrq, [this, handler] {
    if (!catchingUp_) ++counts_.ticksTaken;
    handler();
  });
  web::reportShowStarted();
}

void WebHost::audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                          machine::VirtualTime /*firstFrame*/) {
  // With a start time, the sound begins where the show does.
  if (deterministic() || catchingUp_ || (options_.startAt && !startAtDone_)) return;
  audioFormat_ = format;
  if (!sound_) {
    // The page's sound starts with the first key or click; what the card
    // played before that is not heard.
    const std::uint32_t rate = web::soundRate();
    if (rate == 0) return;
    sound_ = std::make_unique<AudioStreamQueue>(rate, static_cast<std::size_t>(rate * kSoundQueueSeconds));
    sound_->setSpeed(clock_.speed());
    sound_->hold(clock_.paused());
  }
  sound_->write(format, bytes);
}

void WebHost::feedSound() {
  // The worklet keeps its own level; it is handed only what the queue
  // holds, so the queue's steady fill is never asked for more than it has
  // and a short while is heard as the worklet's underrun, counted there.
  if (!sound_ || !sound_->playing()) return;
  // Paused, the queue plays its fade and then silence, taking nothing more.
  const std::size_t have = clock_.paused() ? soundScratch_.size() : sound_->queued();
  const std::size_t wanted = std::min({web::soundFramesWanted(), have, soundScratch_.size()});
  if (wanted == 0) return;
  sound_->fill(soundScratch_.data(), wanted);
  web::playSound(soundScratch_.data(), wanted);
}

void WebHost::reportLive() {
  const LiveCounts c = liveCounts();
  web::reportLive(c.frames, c.ticksTaken, c.queueUnderruns, status_.tick, status_.showSeconds, clock_.paused());
}

}  // namespace vorkel::host
