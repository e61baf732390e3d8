#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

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
constexpr double kReportMs = 250;  // live counts onto the page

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

std::int64_t noteValue(const machine::FrameNotes& notes, std::string_view name) {
  for (const machine::FrameValue& v : notes.values)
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
      soundScratch_(kSoundBatchFrames) {}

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
  if (deterministic()) return std::nullopt;
  return clock_.now();
}

void WebHost::consoleWrite(std::string_view text) { writeConsole(text); }

std::optional<std::uint8_t> WebHost::readConsoleKey(machine::Machine& machine) {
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
  textShown_ = mode != machine::video_mode::kGraphics320x200;
  if (deterministic()) return;
  web::reportVideoMode(mode);
  if (!textShown_) {
    // Mode 13h starts black until the first frame comes.
    const machine::DacPalette black{};
    std::fill(keptPixels_.begin(), keptPixels_.end(), std::uint8_t{0});
    drawFrame(keptPixels_, black);
  }
}

void WebHost::textScreenChanged(machine::Machine& machine) {
  if (deterministic()) return;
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
  kept_ = StoppedFrame{frame.index, noteValue(frame.notes, "tick"), showSeconds(showStart_, frame.time), 0, 0};
}

void WebHost::frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) {
  ++counts_.frames;
  if (deterministic()) {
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
  drawFrame(frame.pixels, *frame.palette);
  pressEscapeWhenDue(machine);
  const machine::Rate rate = options_.frameRate;
  waitForSlot(machine, machine::timeOfCount(machine::countAt(frame.time, rate) + 1, rate));
}

void WebHost::waitForSlot(machine::Machine& machine, machine::VirtualTime slot) {
  bool slept = false;
  for (;;) {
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
  if (const double ms = emscripten_get_now(); ms - lastReportMs_ >= kReportMs) {
    lastReportMs_ = ms;
    reportLive();
  }
}

void WebHost::takePageKeys(machine::Machine& machine) {
  for (web::PageKey key; web::takeKey(key);) {
    const Set1Bytes codes = set1Codes(key.usbUsage, key.pressed);
    for (std::uint8_t i = 0; i < codes.length; ++i) machine.keyboard().sendByte(0, codes.bytes[i]);
  }
}

void WebHost::pressEscapeWhenDue(machine::Machine& machine) {
  if (!quitAt_ || clock_.now() < *quitAt_) return;
  quitAt_.reset();
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape);
  machine.keyboard().sendByte(machine.now(), machine::scancode::kEscape | machine::scancode::kBreak);
}

void WebHost::showStarted(machine::Machine& machine, machine::VirtualTime t) {
  showStart_ = t;
  if (deterministic()) return;
  if (options_.quitAfterSeconds)
    quitAt_ = t + static_cast<machine::VirtualTime>(*options_.quitAfterSeconds * 1e9);
  // Every tick of the show's timer counted as it is taken.
  machine::Machine::IrqHandler handler = machine.irqHandler(kTimerIrq);
  machine.setIrqHandler(kTimerIrq, [this, handler] {
    ++counts_.ticksTaken;
    handler();
  });
  web::reportShowStarted();
}

void WebHost::audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  if (deterministic()) return;
  if (!sound_) {
    // The page's sound starts with the first key or click; what the card
    // played before that is not heard.
    const std::uint32_t rate = web::soundRate();
    if (rate == 0) return;
    sound_ = std::make_unique<AudioStreamQueue>(rate, static_cast<std::size_t>(rate * kSoundQueueSeconds));
  }
  sound_->write(format, bytes);
}

void WebHost::feedSound() {
  // The worklet keeps its own level; it is handed only what the queue
  // holds, so the queue's steady fill is never asked for more than it has
  // and a short while is heard as the worklet's underrun, counted there.
  if (!sound_ || !sound_->playing()) return;
  const std::size_t wanted = std::min({web::soundFramesWanted(), sound_->queued(), soundScratch_.size()});
  if (wanted == 0) return;
  sound_->fill(soundScratch_.data(), wanted);
  web::playSound(soundScratch_.data(), wanted);
}

void WebHost::reportLive() {
  const LiveCounts c = liveCounts();
  web::reportLive(c.frames, c.ticksTaken, c.queueUnderruns);
}

}  // namespace vorkel::host
