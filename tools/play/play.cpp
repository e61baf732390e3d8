#include "tools/play/play.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "host/io/files.h"
#include "host/io/process.h"
#include "host/io/terminal.h"
#include "host/window/speakers.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_run.h"
#include "player/player_state.h"
#include "player/s3m_layout.h"
#include "sound/gus_driver.h"
#include "sound/mixer.h"
#include "sound/sb_driver.h"
#include "tools/cli/command_line.h"
#include "tools/play/module_probe.h"
#include "tools/play/song_end.h"
#include "tools/s3m/s3m_check.h"

namespace vorkel::tools {

namespace {

using machine::VirtualTime;

constexpr std::uint32_t kMemoryHeadroom = 2u << 20;
constexpr std::uint32_t kMinMemory = 4u << 20;
constexpr std::uint32_t kMaxMemory = 256u << 20;
constexpr std::uint64_t kMaxModuleBytes = kMaxMemory - kMemoryHeadroom;  // what the virtual PC can hold
// Virtual time per render step: the song position is looked at after each,
// finer than the player's poll, so no pattern of a few ticks goes unseen.
// A render that does not stop at the song's end does not look, and goes in
// longer steps (a stop signal still ends it within one).
constexpr VirtualTime kRenderStep = 5'000'000;
constexpr VirtualTime kUnwatchedRenderStep = 500'000'000;
constexpr VirtualTime kLivePause = 5'000'000;  // the longest the foreground sleeps
constexpr auto kLiveDisplayEvery = std::chrono::milliseconds(200);
constexpr auto kLiveKeysEvery = std::chrono::milliseconds(40);
constexpr std::uint8_t kDefaultAmplification = 48;
constexpr int kAmplificationStep = 8;

// ---- the program on the virtual PC -------------------------------------

std::uint32_t songPosition() { return player::PlayerCall(player::PLAYER_GET_POSITION).value; }

// ---- the host ----------------------------------------------------------

// The host's clock as virtual time, held while the listener pauses and
// while Ctrl+Z has stopped the process.
class PausableClock {
 public:
  using Host = std::chrono::steady_clock;
  VirtualTime now() {
    const Host::time_point t = paused_ ? pausedAt_ : running();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin_).count();
    // Never back: a stop that came between the two readings in running()
    // takes its length from a time before it.
    last_ = std::max(last_, static_cast<VirtualTime>(std::max<std::int64_t>(ns, 0)));
    return last_;
  }
  // The host's time at which this clock will stand at t (no stop between).
  Host::time_point hostTimeOf(VirtualTime t) const {
    return origin_ + std::chrono::nanoseconds(t) +
           std::chrono::duration_cast<Host::duration>(host::timeStopped() - stoppedAtStart_);
  }
  void pause() {
    if (paused_) return;
    paused_ = true;
    pausedAt_ = running();
  }
  void resume() {
    if (!paused_) return;
    paused_ = false;
    origin_ += running() - pausedAt_;
  }
  bool paused() const { return paused_; }

 private:
  // The host's clock without the time the process was stopped.
  Host::time_point running() const {
    const Host::time_point t = Host::now();
    return t - std::chrono::duration_cast<Host::duration>(host::timeStopped() - stoppedAtStart_);
  }

  std::chrono::nanoseconds stoppedAtStart_ = host::timeStopped();
  Host::time_point origin_ = running();
  Host::time_point pausedAt_;
  VirtualTime last_ = 0;
  bool paused_ = false;
};

class PlayHost final : public machine::MachineHost {
 public:
  explicit PlayHost(bool live) : live_(live) {}
  RenderOutput* file = nullptr;
  host::AudioOut* audio = nullptr;
  bool recording = true;  // false: the card's output is not kept (the upload before the start)
  std::optional<machine::AudioFormat> format;
  std::uint64_t audioBytes = 0;
  PausableClock clock;

  void consoleWrite(std::string_view) override {}
  std::optional<std::uint8_t> readConsoleKey(machine::Machine&) override { return std::nullopt; }
  void audioOutput(const machine::AudioFormat& f, std::span<const std::uint8_t> bytes, VirtualTime) override {
    if (!recording) return;
    format = f;
    audioBytes += bytes.size();
    if (file) file->write(f, bytes);
    if (audio) audio->write(f, bytes);
  }
  std::optional<VirtualTime> realTimeNow() override {
    if (!live_) return std::nullopt;
    return clock.now();
  }
  // Sleeps until the host's clock stands for virtual time t.
  void sleepUntil(VirtualTime t) { std::this_thread::sleep_until(clock.hostTimeOf(t)); }

 private:
  bool live_;
};

const char* deviceName(PlayDevice d) {
  switch (d) {
    case PlayDevice::kSoundBlaster: return "Sound Blaster";
    case PlayDevice::kSoundBlasterPro: return "Sound Blaster Pro";
    case PlayDevice::kUltraSound: return "UltraSound";
    case PlayDevice::kNone: return "no sound device";
  }
  return "";
}

bool soundBlasterFamily(PlayDevice d) { return d == PlayDevice::kSoundBlaster || d == PlayDevice::kSoundBlasterPro; }

std::string describe(const machine::AudioFormat& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%u Hz %s %u-bit", host::WavWriter::headerRate(f),
                f.channels == 2 ? "stereo" : "mono", static_cast<unsigned>(f.bitsPerSample));
  return text;
}

std::string positionText(std::uint32_t value) {
  const SongPosition p = decodePosition(value);
  return "order " + std::to_string(p.order) + " row " + std::to_string(p.row);
}

std::string clockText(double seconds) {
  char text[32];
  const long s = static_cast<long>(seconds);
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

double toSeconds(VirtualTime t) { return static_cast<double>(t) / 1e9; }

// ---- the module --------------------------------------------------------

struct Session {
  const PlayOptions& options;
  std::ostream& out;
  PlayOutcome outcome;
  std::vector<std::uint8_t> module;
  std::string title;
  std::uint32_t orderCount = 0;
  bool paused = false;              // the listener paused at some time
  std::uint32_t startPosition = 0;  // before the start
};

bool readModule(Session& s) {
  host::InputFile in = host::readInputFile(s.options.module, kMaxModuleBytes);
  if (!in.error.empty()) {
    s.outcome = {1, in.error};
    return false;
  }
  s.module = std::move(in.bytes);
  if (s.module.size() < s3m::S3M_HEADER_BYTES ||
      std::memcmp(s.module.data() + s3m::S3M_SIGNATURE, s3m::MODULE_SIGNATURE, 4) != 0) {
    s.outcome = {1, s.options.module + " is not an S3M module (no SCRM signature)"};
    return false;
  }
  s3m::S3mSummary summary;
  s3m::checkS3m(s.module, &summary);
  s.title = summary.title;
  s.orderCount = static_cast<std::uint32_t>(summary.orderCount);
  return true;
}

// Why the player refused a module: its header, order list and instrument
// pointers must lie inside the file, and the order list must name a pattern.
std::string whyNotLoaded(const std::vector<std::uint8_t>& m) {
  auto u16 = [&](std::size_t at) -> std::size_t { return at + 1 < m.size() ? m[at] | m[at + 1] << 8 : 0; };
  // The player takes the instrument count's low byte only.
  const std::size_t end = s3m::S3M_ORDER_LIST + u16(s3m::S3M_ORDER_COUNT) + 2 * (u16(s3m::S3M_INSTRUMENT_COUNT) & 0xFF);
  if (end > m.size())
    return "its order list and instrument pointers run past the end of the file (they end at byte " +
           std::to_string(end) + ", the file has " + std::to_string(m.size()) + ")";
  return "its order list holds no pattern to play";
}

player::PlayerArgs deviceArgs(const PlayOptions& o, const machine::PcConfig& pc) {
  player::PlayerArgs a;
  switch (o.device) {
    case PlayDevice::kSoundBlaster: a.deviceKindByte = player::DEVICE_SOUND_BLASTER; break;
    case PlayDevice::kSoundBlasterPro: a.deviceKindByte = player::DEVICE_SOUND_BLASTER_PRO; break;
    case PlayDevice::kUltraSound: a.deviceKindByte = player::DEVICE_ULTRASOUND; break;
    case PlayDevice::kNone: a.deviceKindByte = player::DEVICE_NONE; break;
  }
  if (o.stereo) a.deviceKindByte |= player::DEVICE_STEREO;
  a.rateIndex = o.rateIndex;
  const bool gus = o.device == PlayDevice::kUltraSound;
  a.port = gus ? pc.ultraSound.port : pc.soundBlaster.port;
  a.irq = gus ? pc.ultraSound.irq : pc.soundBlaster.irq;
  return a;
}

// Loads and starts the song; false with the outcome set if it cannot. The
// card's output is kept from the player's start on (from power-on with
// keepUpload: the UltraSound's sample upload is a stretch of silence).
bool startSong(Session& s, PlayHost& host, const machine::PcConfig& config) {
  const auto size = static_cast<std::uint32_t>(s.module.size());
  const auto at = platform::allocHigh(size);
  if (!at) {
    s.outcome = {1, s.options.module + " is too large for the virtual PC's memory"};
    return false;
  }
  auto image = platform::bytes(*at, size);
  std::copy(s.module.begin(), s.module.end(), image.begin());

  const player::PlayerArgs device = deviceArgs(s.options, config);
  if (player::PlayerCall(player::PLAYER_INIT_DEVICE, device).failed) {
    char where[64];
    std::snprintf(where, sizeof where, " does not answer at port %Xh", device.port);
    s.outcome = {1, std::string("the ") + deviceName(s.options.device) + where};
    return false;
  }
  player::PlayerArgs load;
  load.moduleAddress = *at;
  load.moduleLength = size;
  if (player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed) {
    s.outcome = {1, s.options.module + " cannot be played: " + whyNotLoaded(s.module)};
    return false;
  }
  if (s.options.amplification) {
    player::PlayerArgs a;
    a.amplification = *s.options.amplification;
    player::PlayerCall(player::PLAYER_SET_AMPLIFICATION, a);
  }
  if (s.options.order) {
    player::PlayerArgs a;
    a.orderIndex = *s.options.order;
    // An index outside the list is refused here: the player does not check it.
    if (*s.options.order >= s.orderCount || player::PlayerCall(player::PLAYER_SET_POSITION, a).failed) {
      s.outcome = {1,
                   "order " + std::to_string(*s.options.order) + " lies outside the order list of " + s.options.module};
      return false;
    }
  }
  host.recording = true;
  // The start of the song, before PLAYER_START: on the Sound Blaster the
  // start mixes a whole DMA ring's worth at once, which may already pass a
  // short first pattern.
  s.startPosition = songPosition();
  player::PlayerCall(player::PLAYER_START);
  if (s.options.device == PlayDevice::kUltraSound && s.options.centre) player::centreUltraSoundVoices(device.port);
  player::hookPollTimer();
  return true;
}

// ---- the song's end ------------------------------------------------------

// Watches the song position and says when to stop: at the song's end after
// the passes asked for. On the Sound Blaster family the mixer works one DMA
// ring ahead of what the card plays, so the sound of a position comes out
// that much later than the position is reported.
class EndWatch {
 public:
  EndWatch(const Session& s, bool enabled, VirtualTime start)
      : song_(selfReturns(s.module)), passesLeft_(s.options.repeat), enabled_(enabled), passStart_(start) {
    if (soundBlasterFamily(s.options.device))
      latency_ = static_cast<VirtualTime>(sound::DMA_BUFFER_BYTES * 1e9 / sound::MixRateTable[s.options.rateIndex]);
  }
  void look(std::uint32_t position, VirtualTime now) {
    if (!enabled_ || stopAt_) return;
    if (returnedTo_) {
      // The position moves on once the last row has had its ticks: the
      // player seeks the next entry as soon as it has read a row.
      if (position != *returnedTo_) stopAt_ = lastSeen_ + latency_;
    } else if (song_.returned(position)) {
      if (passesLeft_ == 0) {
        returnedTo_ = position;
      } else {
        if (passesLeft_ > 0) --passesLeft_;
        song_.startPass();
        passStart_ = now;
      }
    }
    lastSeen_ = now;
  }
  // The listener moved the song to `order`: what lies from there on may be played again.
  void moved(std::uint32_t order) { song_.forgetFrom(order); }
  bool due(VirtualTime now) const { return stopAt_ && now >= *stopAt_; }
  // Where the song came back to.
  std::optional<std::uint32_t> returnedTo() const { return returnedTo_; }
  std::optional<VirtualTime> stopAt() const { return stopAt_; }
  // When the pass under way began: at the first look, then at each return
  // that started another pass.
  VirtualTime passStart() const { return passStart_; }

 private:
  SongEnd song_;
  int passesLeft_;
  bool enabled_;
  VirtualTime latency_ = 0;
  VirtualTime lastSeen_ = 0;
  VirtualTime passStart_ = 0;
  std::optional<std::uint32_t> returnedTo_;
  std::optional<VirtualTime> stopAt_;
};

// Whether the end of the song stops this run: not with --repeat -1, and
// not for --wav with --seconds, which renders exactly that long, as it
// always has. With no sound device the song does not move at all.
bool stopsAtSongEnd(const PlayOptions& o) {
  return o.repeat >= 0 && !(o.wav && o.seconds) && o.device != PlayDevice::kNone;
}

// ---- rendering -----------------------------------------------------------

// Renders on the virtual clock to the song's end or the cap; a stop signal
// ends the render after the step under way, and the file holds what was
// rendered. `failed` says when the output cannot be whole any more. The
// cap is --seconds for the whole render; without it, a pass that does not
// come back within kLongestSongSeconds ends the render there (each pass has
// that long: the repeats together may take many hours).
template <class Failed>
void renderLoop(Session& s, machine::Machine& pc, Failed failed) {
  const bool toEnd = stopsAtSongEnd(s.options);
  const VirtualTime start = pc.now();
  EndWatch watch(s, toEnd, start);
  watch.look(s.startPosition, pc.now());
  const auto capAt = [&] {
    if (s.options.seconds) return machine::timeAfterSeconds(start, *s.options.seconds);
    if (s.options.device == PlayDevice::kNone) return start;
    return machine::timeAfterSeconds(watch.passStart(), kLongestSongSeconds);
  };
  const auto endAt = [&] { return watch.stopAt() ? std::min(capAt(), std::max(pc.now(), *watch.stopAt())) : capAt(); };
  VirtualTime end = endAt();
  // Only a render of a set length needs no look at the song's position: the
  // others stop at its end, or count each pass's hour from its start.
  const bool watching = toEnd || !s.options.seconds;
  const VirtualTime step = watching ? kRenderStep : kUnwatchedRenderStep;
  while (pc.now() < end && !host::stopSignal() && !failed()) {
    pc.advanceTo(std::min(end, pc.now() + step));
    if (!watching) continue;
    watch.look(songPosition(), pc.now());
    end = endAt();
  }
  s.outcome.seconds = toSeconds(pc.now() - start);
  s.outcome.songEnded = watch.stopAt().has_value() && pc.now() >= end && end < capAt();
  s.outcome.position = s.outcome.songEnded ? *watch.returnedTo() : songPosition();
  if (toEnd && !s.options.seconds && !watch.stopAt() && !host::stopSignal() && !failed())
    s.outcome.message = "the song did not come back to a position it had played within " +
                        secondsText(kLongestSongSeconds) + ", so the render stops there";
  if (const int sig = host::stopSignal()) {
    char text[160];
    std::snprintf(text, sizeof text, "stopped by %s after %.1f s of sound", host::signalName(sig).c_str(),
                  s.outcome.seconds);
    s.outcome.status = host::stoppedStatus(sig);
    s.outcome.message = text;
  }
}

// ---- live ----------------------------------------------------------------

// The next event of the devices that interrupt here, so that the foreground
// wakes for it: in real time the machine moves on only at interrupt points,
// and an interrupt taken late (the plain Sound Blaster's next block) would
// leave a gap in the sound.
VirtualTime nextDeviceEvent(machine::Machine& pc, const machine::PcConfig& config) {
  VirtualTime next = pc.pit().nextEventTime();
  // A port of each card, DSP write and the UltraSound's IRQ status.
  const std::uint16_t cardPorts[] = {static_cast<std::uint16_t>(config.soundBlaster.port + 0x0C),
                                     static_cast<std::uint16_t>(config.ultraSound.port + 0x06)};
  for (std::uint16_t port : cardPorts)
    if (auto* card = dynamic_cast<machine::TimedDevice*>(pc.ports().owner(port)))
      next = std::min(next, card->nextEventTime());
  return next;
}

// What a key asks of a live play.
enum class KeyAction { kNone, kPause, kPreviousOrder, kNextOrder, kPreviousFile, kNextFile, kLouder, kSofter, kQuit };

constexpr std::uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
constexpr std::uint8_t kEscape = 27;

// Turns the DOS key codes of the terminal (0 and a scan code for the
// cursor keys) into actions.
class KeyActions {
 public:
  KeyAction take(std::uint8_t code) {
    if (extended_) {
      extended_ = false;
      switch (code) {
        case kScanUp: return KeyAction::kPreviousFile;
        case kScanDown: return KeyAction::kNextFile;
        case kScanLeft: return KeyAction::kPreviousOrder;
        case kScanRight: return KeyAction::kNextOrder;
        default: return KeyAction::kNone;
      }
    }
    switch (code) {
      case 0: extended_ = true; return KeyAction::kNone;
      case ' ': return KeyAction::kPause;
      case '+':
      case '=': return KeyAction::kLouder;
      case '-':
      case '_': return KeyAction::kSofter;
      case 'q':
      case 'Q':
      case kEscape: return KeyAction::kQuit;
      default: return KeyAction::kNone;
    }
  }

 private:
  bool extended_ = false;
};

// The terminal in raw mode for as long as the play lasts, put back on every
// way out (signals too: host/io/process.h).
class RawTerminal {
 public:
  explicit RawTerminal(bool wanted) : active_(wanted && host::Terminal::available()) {
    if (active_) host::Terminal::enterRawMode();
  }
  ~RawTerminal() {
    if (active_) host::Terminal::restore();
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }
  // The actions of the keys pressed since the last look.
  std::vector<KeyAction> actions() {
    std::vector<KeyAction> got;
    if (!active_) return got;
    const std::string bytes = host::Terminal::readAvailable(0);
    decoder_.feed(bytes);
    if (bytes.empty() && decoder_.hasPendingEscape()) decoder_.flushPendingEscape();
    while (auto code = decoder_.next())
      if (const KeyAction a = keys_.take(*code); a != KeyAction::kNone) got.push_back(a);
    return got;
  }

 private:
  bool active_;
  host::TerminalKeyDecoder decoder_;
  KeyActions keys_;
};

struct LiveState {
  std::uint8_t amplification = kDefaultAmplification;
  bool paused = false;
  std::string note;  // a word on the last key, shown on the status line
};

std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string statusLine(const Session& s, const LiveState& live, std::uint32_t position, double played,
                       const std::optional<double>& length, const std::optional<machine::AudioFormat>& format) {
  const SongPosition p = decodePosition(position);
  std::string line = fileName(s.options.module);
  if (!s.title.empty()) line += " \"" + s.title + "\"";
  line += " | " + std::string(deviceName(s.options.device));
  if (format) line += " " + std::to_string(host::WavWriter::headerRate(*format)) + " Hz";
  line += " | order " + std::to_string(p.order) + "/" + std::to_string(s.orderCount) + " row " + std::to_string(p.row) +
          " | " + clockText(played) + " / " + (length ? clockText(*length) : "?:??");
  if (live.paused) line += " | paused";
  if (!live.note.empty()) line += " | " + live.note;
  return line;
}

// Carries out one key; false when the play is to end (outcome.after says how).
bool takeAction(KeyAction a, Session& s, PlayHost& host, LiveState& live, EndWatch& watch) {
  switch (a) {
    case KeyAction::kPause:
      live.paused = !live.paused;
      s.paused = true;
      if (live.paused) {
        host.clock.pause();
      } else {
        host.clock.resume();
      }
      return true;
    case KeyAction::kPreviousOrder:
    case KeyAction::kNextOrder: {
      const SongPosition p = decodePosition(songPosition());
      const std::int64_t to = static_cast<std::int64_t>(p.order) + (a == KeyAction::kNextOrder ? 1 : -1);
      if (to < 0 || to >= static_cast<std::int64_t>(s.orderCount)) return true;
      player::PlayerArgs args;
      args.orderIndex = static_cast<std::uint8_t>(to);
      if (to <= 0xFF && !player::PlayerCall(player::PLAYER_SET_POSITION, args).failed)
        watch.moved(static_cast<std::uint32_t>(to));
      return true;
    }
    case KeyAction::kLouder:
    case KeyAction::kSofter: {
      const int step = a == KeyAction::kLouder ? kAmplificationStep : -kAmplificationStep;
      live.amplification = static_cast<std::uint8_t>(std::clamp(live.amplification + step, 0, 255));
      player::PlayerArgs args;
      args.amplification = live.amplification;
      player::PlayerCall(player::PLAYER_SET_AMPLIFICATION, args);
      live.note = s.options.device == PlayDevice::kUltraSound
                      ? "amplification " + std::to_string(live.amplification) + " (no effect on the UltraSound)"
                      : "amplification " + std::to_string(live.amplification);
      return true;
    }
    case KeyAction::kPreviousFile: s.outcome.after = After::kPreviousFile; return false;
    case KeyAction::kNextFile: s.outcome.after = After::kNextFile; return false;
    case KeyAction::kQuit: s.outcome.after = After::kQuit; return false;
    case KeyAction::kNone: return true;
  }
  return true;
}

void liveLoop(Session& s, PlayHost& host, machine::Machine& pc, const machine::PcConfig& config,
              const std::optional<double>& length) {
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  RawTerminal keys(terminal);
  const VirtualTime start = pc.now();
  const VirtualTime cap = s.options.seconds ? machine::timeAfterSeconds(start, *s.options.seconds) : machine::kNever;
  EndWatch watch(s, stopsAtSongEnd(s.options), start);
  watch.look(s.startPosition, pc.now());
  LiveState live;
  live.amplification = s.options.amplification.value_or(kDefaultAmplification);
  std::uint32_t shownOrder = 0xFFFFFFFFu;
  auto nextDisplay = std::chrono::steady_clock::now();
  auto nextKeys = nextDisplay;
  if (!keys.active() && terminal)
    s.out << "Playing " << s.options.module << " on the " << deviceName(s.options.device) << " (Ctrl+C stops)\n";
  auto stopped = host::timeStopped();
  bool going = true;
  while (going && !host::stopSignal() && pc.now() < cap && !watch.due(pc.now())) {
    if (const auto now = host::timeStopped(); now != stopped) {
      // Back from Ctrl+Z (the song goes on where it stopped, see
      // PausableClock): the status line, which the shell's lines pushed
      // away, is drawn again at once.
      stopped = now;
      nextDisplay = std::chrono::steady_clock::now();
    }
    if (live.paused) {
      std::this_thread::sleep_for(kLiveKeysEvery);
    } else {
      host.sleepUntil(std::min(nextDeviceEvent(pc, config), pc.now() + kLivePause));
      pc.interruptPoint();
      watch.look(songPosition(), pc.now());
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextKeys) {
      nextKeys = now + kLiveKeysEvery;
      for (KeyAction a : keys.actions()) {
        going = takeAction(a, s, host, live, watch);
        if (!going) break;
        nextDisplay = now;  // show what the key did at once
      }
    }
    if (now < nextDisplay) continue;
    nextDisplay = now + kLiveDisplayEvery;
    const std::uint32_t position = songPosition();
    s.outcome.position = position;
    const double played = toSeconds(pc.now() - start);
    if (terminal) {
      s.out << "\r" << statusLine(s, live, position, played, length, host.format) << "\x1b[K" << std::flush;
    } else if (decodePosition(position).order != shownOrder) {
      shownOrder = decodePosition(position).order;
      s.out << positionText(position) << " at " << clockText(played) << "\n" << std::flush;
    }
  }
  if (terminal) s.out << "\n";
  s.outcome.seconds = toSeconds(pc.now() - start);
  s.outcome.songEnded = watch.due(pc.now());
  // Ctrl+C is a way to end live playing: exit status 130 and no more words.
  if (const int sig = host::stopSignal()) {
    s.outcome.status = host::stoppedStatus(sig);
    if (sig != SIGINT) s.outcome.message = "stopped by " + host::signalName(sig);
    s.outcome.after = After::kQuit;
  }
}

void resetPlayer() {
  player::resetPlayerState();
  sound::resetDriverState();
}

// ---- one module on one virtual PC ----------------------------------------

enum class Mode { kLive, kRender, kMeasure };

machine::PcConfig pcFor(const PlayOptions& options, std::size_t moduleBytes, Mode mode) {
  machine::PcConfig config;
  config.machine.clock = mode == Mode::kLive ? machine::ClockMode::kRealTime : machine::ClockMode::kVirtual;
  // Only the card that plays is in the PC: an idle one would cost time.
  config.soundBlaster.installed = soundBlasterFamily(options.device);
  config.ultraSound.installed = options.device == PlayDevice::kUltraSound;
  // Room for the module above 1 MB and the player's buffers, in whole
  // megabytes; the player needs no more.
  const std::uint64_t wanted = (moduleBytes + kMemoryHeadroom + 0xFFFFF) & ~std::uint64_t{0xFFFFF};
  config.machine.memoryBytes = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(wanted, kMinMemory, kMaxMemory));
  return config;
}

// Runs the song on a fresh PC: started, then played (live) or rendered.
void runSong(Session& s, PlayHost& host, Mode mode, RenderOutput* file, const std::optional<double>& length) {
  const machine::PcConfig config = pcFor(s.options, s.module.size(), mode);
  auto pc = machine::assemblePc(config, host);
  platform::attach(*pc);
  resetPlayer();
  host::clearStopSignal();
  host::armStopSignals();
  try {
    if (startSong(s, host, config)) {
      if (mode == Mode::kLive) {
        liveLoop(s, host, *pc, config, length);
      } else {
        renderLoop(s, *pc, [file] { return file && file->writeFailed(); });
      }
      player::unhookPollTimer();
      player::PlayerCall(player::PLAYER_STOP);
    }
    platform::exitProgram(s.outcome.status);
  } catch (const machine::ProgramExit&) {
    // The program's end, through DOS.
  } catch (const std::exception& fault) {
    s.outcome.status = 1;
    s.outcome.message = std::string("the player stopped on a fault: ") + fault.what();
  }
  platform::detach();
  resetPlayer();
  s.outcome.audioBytes = host.audioBytes;
}

std::string renderSummary(const Session& s, const RenderOutput& file, const std::string& path) {
  if (s.options.device == PlayDevice::kNone)
    return s.options.module + ": no sound device, so " + path + " holds no sound";
  char line[768];
  std::snprintf(line, sizeof line, "%s: %.1f s on the %s to %s (%s, %llu bytes), %s %s", s.options.module.c_str(),
                s.outcome.seconds, deviceName(s.options.device), path.c_str(),
                file.format() ? describe(*file.format()).c_str() : "no sound",
                static_cast<unsigned long long>(file.bytes()),
                s.outcome.songEnded ? "to the song's end, its return to" : "last at",
                positionText(s.outcome.position).c_str());
  return line;
}

void renderToFile(Session& s) {
  const std::string path = s.options.out ? *s.options.out : *s.options.wav;
  const FileKind kind = s.options.out ? fileKindOf(path).value_or(FileKind::kWav) : FileKind::kWav;
  PlayHost host(false);
  RenderOutput file;
  // Under a temporary name until the render is done: a failed run leaves
  // an earlier file of the name as it was.
  if (!file.open(path, kind, s.options.format)) {
    s.outcome = {1, file.error()};
    return;
  }
  host.file = &file;
  host.recording = s.options.keepUpload;
  runSong(s, host, Mode::kRender, &file, std::nullopt);
  // A run that failed leaves no file; a whole or stopped one is put in place.
  if (s.outcome.status == 1) {
    file.abort();
    return;
  }
  const std::string closing = file.close();
  if (file.failed()) {
    s.outcome.status = 1;
    s.outcome.message = closing;
    return;
  }
  if (s.outcome.status > 128) {
    s.outcome.message += ": " + path + " holds what was rendered until then";
  } else {
    const std::string why = s.outcome.message;
    s.outcome.message = renderSummary(s, file, path);
    if (!why.empty()) s.outcome.message += "; " + why;
  }
  if (!closing.empty()) s.outcome.message += "; " + closing;
}

}  // namespace

// ---- rates ----------------------------------------------------------------

double rateOfIndex(std::uint8_t index, bool stereoPro) {
  const double bytes = sound::MixRateTable[index];
  return stereoPro ? bytes / 2 : bytes;
}

std::uint8_t nearestRateIndex(std::uint32_t hz, bool stereoPro) {
  std::uint8_t best = 0;
  for (std::uint8_t i = 1; i < sound::RATE_COUNT; ++i)
    if (std::abs(rateOfIndex(i, stereoPro) - hz) < std::abs(rateOfIndex(best, stereoPro) - hz)) best = i;
  return best;
}

// ---- running ---------------------------------------------------------------

std::optional<double> songLength(const PlayOptions& options) {
  if (!stopsAtSongEnd(options) && !options.seconds) return std::nullopt;
  std::ostringstream quiet;
  Session s{options, quiet, {}, {}};
  if (!readModule(s)) return std::nullopt;
  PlayHost host(false);
  host.recording = false;
  runSong(s, host, Mode::kMeasure, nullptr, std::nullopt);
  if (s.outcome.status != 0) return std::nullopt;
  if (!s.outcome.songEnded && !options.seconds) return std::nullopt;
  return s.outcome.seconds;
}

PlayOutcome playModule(const PlayOptions& options, std::ostream& out) {
  Session s{options, out, {}, {}};
  if (!readModule(s)) return s.outcome;
  const std::vector<std::string> warnings = sampleKindNotes(s.module);
  if (options.out || options.wav) {
    renderToFile(s);
  } else {
    PlayHost host(true);
    host::AudioOut audio;
    if (options.device != PlayDevice::kNone) {
      if (const std::string why = audio.open(); !why.empty()) {
        s.outcome = {1, why};
        s.outcome.fatal = true;
        return s.outcome;
      }
      host.audio = &audio;
    }
    // Said before the music starts, not after it.
    out.flush();
    for (const std::string& w : warnings) std::cerr << "vorkel-play: " << options.module << ": " << w << "\n";
    const std::optional<double> length = songLength(options);
    // Ctrl+C while the length was being found ends the play before it starts.
    if (const int sig = host::stopSignal()) {
      s.outcome.status = host::stoppedStatus(sig);
      s.outcome.after = After::kQuit;
      return s.outcome;
    }
    host.recording = options.keepUpload;
    runSong(s, host, Mode::kLive, nullptr, length);
    const std::string note = audio.close();
    // A pause empties the queue on purpose; that is no underrun to report.
    if (!note.empty() && s.outcome.status == 0 && !s.paused) s.outcome.message = note;
  }
  if (options.out || options.wav) s.outcome.warnings = warnings;
  return s.outcome;
}

// ---- parsing ---------------------------------------------------------------

namespace {

constexpr int kMostRepeats = 100;
constexpr std::uint32_t kLowestRate = 1, kHighestRate = 192000;

void definePlayOptions(cli::CommandLine& c, PlayOptions& o) {
  c.operands("MODULE", o.modules, 1, 100000);
  c.option("--device", "sb|sbpro|gus|none", "sound card (default: sbpro)",
           cli::choice(o.device, {{"sb", PlayDevice::kSoundBlaster},
                                  {"sbpro", PlayDevice::kSoundBlasterPro},
                                  {"gus", PlayDevice::kUltraSound},
                                  {"none", PlayDevice::kNone}}));
  c.flag("--stereo", "stereo output, Sound Blaster family (default: mono)", [&o] { o.stereo = true; });
  c.option("--rate", "HZ",
           "mixing rate of the Sound Blaster family: the card's rate nearest to HZ, which it names (default: 22222)",
           cli::wholeNumber(o.rateHz, kLowestRate, kHighestRate));
  c.option("--rate-index", "N", "mixing rate 0 to 17 of the card's table (default: 6, 22222 Hz)",
           [&o, read = cli::wholeNumber(o.rateIndex, std::uint8_t{0},
                                        static_cast<std::uint8_t>(sound::RATE_COUNT - 1))](const std::string& v) {
             read(v);
             o.rateIndexGiven = true;
           });
  c.option("--amplification", "N", "software mixer loudness 0 to 255 (default: 48)",
           cli::wholeNumber(o.amplification, std::uint8_t{0}, std::uint8_t{255}));
  c.option("--order", "N", "start at this order entry, 0 to 255 (default: 0)",
           cli::wholeNumber(o.order, std::uint8_t{0}, std::uint8_t{255}));
  c.option("--seconds", "S",
           "stop after S seconds at most, above 0 and up to 86400; with --wav, render exactly S seconds "
           "(default: to the song's end)",
           [&o](const std::string& v) {
             const cli::Refused refused("a number of seconds above 0, up to 86400");
             double s = 0;
             try {
               s = cli::readSeconds(v, 0, cli::kLongestSeconds);
             } catch (const cli::Refused&) {
               throw refused;
             }
             if (s <= 0) throw refused;
             o.seconds = s;
           });
  c.option("--repeat", "N",
           "play the song N more times after its end, 0 to 100, or -1 for ever (default: 0: stop at the song's "
           "end, the first return to a position already played)",
           [&o](const std::string& v) {
             if (v == "-1") {
               o.repeat = -1;
               return;
             }
             try {
               o.repeat = static_cast<int>(cli::readWholeNumber(v, 0, kMostRepeats));
             } catch (const cli::Refused&) {
               throw cli::Refused("a whole number from 0 to 100, or -1 for ever");
             }
           });
  c.flag("--shuffle", "play the files in a random order (default: as given)", [&o] { o.shuffle = true; });
  c.option("--out", "FILE",
           "render to FILE.wav or FILE.flac on the virtual clock, as fast as possible "
           "(default: play live)",
           [&o](const std::string& v) {
             if (!fileKindOf(v)) throw cli::Refused("a file name ending in .wav or .flac");
             o.out = v;
           });
  c.option("--format", "card|s16",
           "samples of --out and --wav: the card's own, or widened to 16-bit signed with the same values "
           "(default: card)",
           cli::choice(o.format, {{"card", SampleFormat::kCard}, {"s16", SampleFormat::kS16}}));
  c.flag("--centre",
         "put the UltraSound's voices 0 to 15 in the centre after the start, as the show does "
         "(the default)",
         [&o] { o.centre = true; });
  c.flag("--no-centre", "keep the UltraSound pans the module gives", [&o] { o.centre = false; });
  c.flag("--keep-upload",
         "start an UltraSound render at power-on, with the silence of the sample upload "
         "(default: at the player's start)",
         [&o] { o.keepUpload = true; });
  c.option("--wav", "FILE",
           "render the card's output to FILE as WAV (as --out FILE.wav; with --seconds, "
           "exactly that long)",
           cli::text(o.wav));
  c.check([&o] {
    if (o.rateHz && o.rateIndexGiven) throw cli::UsageError("--rate and --rate-index both set the rate: give one");
    if (o.rateHz && !soundBlasterFamily(o.device))
      throw cli::UsageError("--rate sets the rate of the Sound Blaster family; the UltraSound's follows its voices");
    if (o.out && o.wav) throw cli::UsageError("--out and --wav both name the output: give one");
    if ((o.out || o.wav) && o.modules.size() > 1)
      throw cli::UsageError("--out and --wav render one module, and " + std::to_string(o.modules.size()) +
                            " are given");
    if ((o.out || o.wav) && o.repeat < 0 && !o.seconds)
      throw cli::UsageError("--repeat -1 renders for ever: give --seconds too");
    if (o.format == SampleFormat::kS16 && !o.out && !o.wav)
      throw cli::UsageError("--format chooses the samples of --out or --wav, and neither is given");
  });
}

constexpr const char* kPlayDescription =
    "Plays S3M modules on the virtual PC's sound card, each to its song's end (the\n"
    "first return to a song position already played), one after the other. With\n"
    "--out or --wav the card's output is rendered to a file on the virtual clock.\n"
    "Live on a terminal: space pauses, Left/Right go to the previous/next order\n"
    "entry, Up/Down to the previous/next file, +/- change the amplification,\n"
    "q or Esc quits. A file that cannot be played is named and the next one\n"
    "starts; the exit status is 1 if any failed.";

}  // namespace

std::string playUsage() {
  PlayOptions o;
  cli::CommandLine c("vorkel-play", "MODULE... [options]", kPlayDescription);
  definePlayOptions(c, o);
  return c.help();
}

PlayParse parsePlayOptions(std::span<const std::string> args) {
  PlayParse r;
  std::vector<const char*> argv = {"vorkel-play"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  cli::CommandLine c("vorkel-play", "MODULE... [options]", kPlayDescription);
  definePlayOptions(c, r.options);
  r.outcome = c.run(static_cast<int>(argv.size()), argv.data());
  PlayOptions& o = r.options;
  if (!o.modules.empty()) o.module = o.modules.front();
  if (o.rateHz) {
    const bool stereoPro = o.stereo && o.device == PlayDevice::kSoundBlasterPro;
    o.rateIndex = nearestRateIndex(*o.rateHz, stereoPro);
    char text[200];
    std::snprintf(text, sizeof text, "--rate %u: the %s plays %.0f Hz, its nearest rate (rate index %u)", *o.rateHz,
                  deviceName(o.device), rateOfIndex(o.rateIndex, stereoPro), static_cast<unsigned>(o.rateIndex));
    r.notes.push_back(text);
  }
  return r;
}

int runPlay(int argc, char** argv) {
  const PlayParse parsed = parsePlayOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const cli::Outcome& o = parsed.outcome; o.exit) {
    std::cout << o.out;
    std::cerr << o.err;
    return *o.exit;
  }
  for (const std::string& n : parsed.notes) std::cout << n << "\n";
  PlayOptions options = parsed.options;
  std::vector<std::string> files = options.modules;
  if (options.shuffle) std::shuffle(files.begin(), files.end(), std::mt19937(std::random_device{}()));
  bool anyFailed = false;
  for (std::size_t i = 0; i < files.size();) {
    options.module = files[i];
    const PlayOutcome outcome = playModule(options, std::cout);
    for (const std::string& w : outcome.warnings) std::cerr << "vorkel-play: " << options.module << ": " << w << "\n";
    if (outcome.status != 0) {
      if (!outcome.message.empty()) std::cerr << "vorkel-play: " << outcome.message << "\n";
      if (outcome.status > 128) return outcome.status;
      anyFailed = true;
      if (outcome.fatal) return 1;
    } else if (!outcome.message.empty()) {
      std::cout << outcome.message << "\n";
    }
    if (outcome.after == After::kQuit) break;
    if (outcome.after == After::kPreviousFile) {
      i = i > 0 ? i - 1 : 0;
    } else {
      ++i;
    }
  }
  return anyFailed ? 1 : 0;
}

}  // namespace vorkel::tools
