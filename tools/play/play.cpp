#include "tools/play/play.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "host/audio_out.h"
#include "host/files.h"
#include "host/process.h"
#include "host/wav_writer.h"
#include "host/window_host.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "tools/cli/command_line.h"

namespace vorkel::tools {

namespace {

using machine::VirtualTime;

constexpr std::uint32_t kMinimumS3mBytes = 0x60;
constexpr std::size_t kSignatureOffset = 0x2C;
constexpr std::uint32_t kMemoryHeadroom = 2u << 20;
constexpr std::uint32_t kMinMemory = 4u << 20;
constexpr std::uint32_t kMaxMemory = 256u << 20;
constexpr std::uint64_t kMaxModuleBytes = kMaxMemory - kMemoryHeadroom;  // what the virtual PC can hold
constexpr VirtualTime kRenderStep = 1'000'000'000;  // virtual time per foreground step
constexpr VirtualTime kLivePause = 5'000'000;  // the longest the foreground sleeps
constexpr auto kLiveDisplayEvery = std::chrono::milliseconds(100);

// ---- the program on the virtual PC -------------------------------------

// The player's poll, 30 times a second from IRQ 0, as the show's timer
// interrupt does it.
constexpr std::uint16_t TIMER_DIVISOR = 39772;
constexpr std::uint16_t kPitControl = 0x43;
constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint8_t kChannel0Mode3 = 0x36;
constexpr std::uint16_t kMasterPic = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint32_t kPassUpStubBytes = 21;

struct PollTimer {
  platform::IrqHandler savedHandler;
  std::uint32_t savedVector = 0;
  bool polling = false;
  std::uint64_t dropped = 0;  // ticks that came while a poll still ran
};
PollTimer pollTimer;

void pollInterrupt() {
  platform::outb(kMasterPic, kEndOfInterrupt);
  platform::sti();
  // A tick that comes while the previous one still works is counted and
  // dropped, never nested.
  if (pollTimer.polling) {
    ++pollTimer.dropped;
    return;
  }
  pollTimer.polling = true;
  player::PlayerCall(player::PLAYER_POLL);
  pollTimer.polling = false;
}

void programTimer(std::uint16_t divisor) {
  platform::outb(kPitControl, kChannel0Mode3);
  platform::outb(kPitChannel0, static_cast<std::uint8_t>(divisor));
  platform::outb(kPitChannel0, static_cast<std::uint8_t>(divisor >> 8));
}

void hookTimer() {
  pollTimer = PollTimer{};
  platform::cli();
  pollTimer.savedHandler = platform::getIrqHandler(0);
  platform::setIrqHandler(0, pollInterrupt);
  pollTimer.savedVector = platform::installIrqPassUp(0, pollInterrupt, platform::staticData(kPassUpStubBytes));
  programTimer(TIMER_DIVISOR);
  platform::sti();
}

void unhookTimer() {
  platform::cli();
  programTimer(0);  // the BIOS's 18.2 Hz again
  platform::restoreIrqVector(0, pollTimer.savedVector);
  platform::setIrqHandler(0, pollTimer.savedHandler);
  platform::sti();
}

std::uint32_t songPosition() { return player::PlayerCall(player::PLAYER_GET_POSITION).value; }

// ---- the host ----------------------------------------------------------

class PlayHost final : public machine::MachineHost {
 public:
  explicit PlayHost(bool live) : live_(live) {}
  host::WavWriter* wav = nullptr;
  host::AudioOut* audio = nullptr;
  std::optional<machine::AudioFormat> format;
  std::uint64_t audioBytes = 0;

  void consoleWrite(std::string_view) override {}
  std::optional<std::uint8_t> readConsoleKey(machine::Machine&) override { return std::nullopt; }
  void audioOutput(const machine::AudioFormat& f, std::span<const std::uint8_t> bytes) override {
    format = f;
    audioBytes += bytes.size();
    if (wav) wav->write(f, bytes);
    if (audio) audio->write(f, bytes);
  }
  std::optional<VirtualTime> realTimeNow() override {
    if (!live_) return std::nullopt;
    return clock_.now();
  }
  // Sleeps until the host's clock stands for virtual time t.
  void sleepUntil(VirtualTime t) { std::this_thread::sleep_until(clock_.hostTimeOf(t)); }

 private:
  bool live_;
  host::RealTimeClock clock_;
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

std::string describe(const machine::AudioFormat& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%u Hz %s %u-bit", host::WavWriter::headerRate(f),
                f.channels == 2 ? "stereo" : "mono", static_cast<unsigned>(f.bitsPerSample));
  return text;
}

std::string positionText(std::uint32_t value) {
  char text[40];
  if (value == 0xFFFFFFFFu) return "order 0 row 0";
  std::snprintf(text, sizeof text, "order %u row %u", value / 64, value % 64);
  return text;
}

std::string clockText(double seconds) {
  char text[32];
  const long s = static_cast<long>(seconds);
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

struct Session {
  const PlayOptions& options;
  std::ostream& out;
  PlayOutcome outcome;
  std::vector<std::uint8_t> module;
};

bool readModule(Session& s) {
  host::InputFile in = host::readInputFile(s.options.module, kMaxModuleBytes);
  if (!in.error.empty()) {
    s.outcome = {1, in.error};
    return false;
  }
  s.module = std::move(in.bytes);
  if (s.module.size() < kMinimumS3mBytes || std::memcmp(s.module.data() + kSignatureOffset, "SCRM", 4) != 0) {
    s.outcome = {1, s.options.module + " is not an S3M module (no SCRM signature)"};
    return false;
  }
  return true;
}

// The player plays 8-bit mono unpacked samples only; a module with other
// kinds still plays, with those bytes taken as they stand. Says which.
std::vector<std::string> sampleKindNotes(const std::vector<std::uint8_t>& m) {
  auto u16 = [&](std::size_t at) -> std::uint32_t { return at + 1 < m.size() ? m[at] | m[at + 1] << 8 : 0; };
  constexpr std::size_t kOrderCount = 0x20, kInstrumentCount = 0x22, kOrders = 0x60;
  constexpr std::size_t kType = 0x00, kPack = 0x1E, kFlags = 0x1F, kInstrumentBytes = 0x50;
  constexpr std::uint8_t kSampleType = 1, kStereo = 0x02, kSixteenBit = 0x04;
  std::vector<std::string> notes;
  const std::uint32_t instruments = u16(kInstrumentCount);
  const std::size_t pointers = kOrders + u16(kOrderCount);
  for (std::uint32_t i = 0; i < instruments && i < 99; ++i) {
    const std::size_t at = static_cast<std::size_t>(u16(pointers + 2 * i)) * 16;
    if (at + kInstrumentBytes > m.size() || m[at + kType] != kSampleType) continue;
    std::string kinds;
    auto add = [&](const char* k) { kinds += (kinds.empty() ? "" : ", ") + std::string(k); };
    if (m[at + kPack] != 0) add("packed");
    if (m[at + kFlags] & kSixteenBit) add("16-bit");
    if (m[at + kFlags] & kStereo) add("stereo");
    if (!kinds.empty())
      notes.push_back("instrument " + std::to_string(i + 1) + " has " + kinds +
                      " sample data, which the player takes as 8-bit mono bytes");
  }
  return notes;
}

// Why the player refused a module: its header, order list and instrument
// pointers must lie inside the file, and the order list must name a pattern.
std::string whyNotLoaded(const std::vector<std::uint8_t>& m) {
  constexpr std::size_t kOrderCount = 0x20, kInstrumentCount = 0x22, kOrders = 0x60;
  auto u16 = [&](std::size_t at) -> std::size_t { return at + 1 < m.size() ? m[at] | m[at + 1] << 8 : 0; };
  // The player takes the instrument count's low byte only.
  const std::size_t end = kOrders + u16(kOrderCount) + 2 * (u16(kInstrumentCount) & 0xFF);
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

// Loads and starts the song; false with the outcome set if it cannot.
bool startSong(Session& s, const machine::PcConfig& config) {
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
    if (player::PlayerCall(player::PLAYER_SET_POSITION, a).failed) {
      s.outcome = {1, "order " + std::to_string(*s.options.order) + " lies outside the order list of " +
                          s.options.module};
      return false;
    }
  }
  player::PlayerCall(player::PLAYER_START);
  hookTimer();
  return true;
}

// Renders on the virtual clock; a stop signal ends the render after the
// step under way, and the file holds what was rendered.
void renderLoop(Session& s, machine::Machine& pc, const host::WavWriter& wav) {
  const double seconds = s.options.seconds.value_or(kDefaultRenderSeconds);
  const VirtualTime start = pc.now();
  const VirtualTime end = machine::timeAfterSeconds(start, seconds);
  // A file that cannot be whole any more ends the render; closing says why.
  while (pc.now() < end && !host::stopSignal() && !wav.writeFailed())
    pc.advanceTo(std::min(end, pc.now() + kRenderStep));
  s.outcome.position = songPosition();
  if (const int sig = host::stopSignal()) {
    char text[160];
    std::snprintf(text, sizeof text, "stopped by %s after %.1f s of sound", host::signalName(sig).c_str(),
                  static_cast<double>(pc.now() - start) / 1e9);
    s.outcome = {host::stoppedStatus(sig), text, s.outcome.position};
  }
}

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

void liveLoop(Session& s, PlayHost& host, machine::Machine& pc, const machine::PcConfig& config) {
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  const VirtualTime start = pc.now();
  const std::optional<VirtualTime> end =
      s.options.seconds ? std::optional<VirtualTime>(machine::timeAfterSeconds(start, *s.options.seconds))
                        : std::nullopt;
  std::uint32_t shownOrder = 0xFFFFFFFFu;
  auto nextDisplay = std::chrono::steady_clock::now();
  if (terminal) s.out << "Playing " << s.options.module << " on the " << deviceName(s.options.device)
                      << " (Ctrl+C stops)\n";
  while (!host::stopSignal() && (!end || pc.now() < *end)) {
    host.sleepUntil(std::min(nextDeviceEvent(pc, config), pc.now() + kLivePause));
    pc.interruptPoint();
    if (std::chrono::steady_clock::now() < nextDisplay) continue;
    nextDisplay += kLiveDisplayEvery;
    const std::uint32_t position = songPosition();
    s.outcome.position = position;
    const double played = static_cast<double>(pc.now() - start) / 1e9;
    if (terminal) {
      s.out << "\r  " << positionText(position) << "   " << clockText(played) << "    " << std::flush;
    } else if (position / 64 != shownOrder) {
      shownOrder = position / 64;
      s.out << positionText(position) << " at " << clockText(played) << "\n" << std::flush;
    }
  }
  if (terminal) s.out << "\n";
  // Ctrl+C is how live playing ends; another signal ends it as a stop.
  if (const int sig = host::stopSignal(); sig != 0 && sig != SIGINT)
    s.outcome = {host::stoppedStatus(sig), "stopped by " + host::signalName(sig), s.outcome.position};
}

void resetPlayer() {
  player::resetPlayerState();
  sound::resetSbState();
  sound::resetGusState();
}

// ---- parsing -----------------------------------------------------------

void definePlayOptions(cli::CommandLine& c, PlayOptions& o) {
  c.operands("MODULE", o.modules, 1, 1);
  c.option("--device", "sb|sbpro|gus|none", "sound card (default: sbpro)",
           cli::choice(o.device, {{"sb", PlayDevice::kSoundBlaster},
                                  {"sbpro", PlayDevice::kSoundBlasterPro},
                                  {"gus", PlayDevice::kUltraSound},
                                  {"none", PlayDevice::kNone}}));
  c.flag("--stereo", "stereo output, Sound Blaster family (default: mono)", [&o] { o.stereo = true; });
  c.option("--rate-index", "N", "mixing rate 0 to 17 of the Sound Blaster family (default: 6, 22222 Hz)",
           cli::wholeNumber(o.rateIndex, std::uint8_t{0}, static_cast<std::uint8_t>(sound::RATE_COUNT - 1)));
  c.option("--amplification", "N", "software mixer loudness 0 to 255 (default: 48)",
           cli::wholeNumber(o.amplification, std::uint8_t{0}, std::uint8_t{255}));
  c.option("--order", "N", "start at this order entry, 0 to 255 (default: 0)",
           cli::wholeNumber(o.order, std::uint8_t{0}, std::uint8_t{255}));
  c.option("--seconds", "S",
           "play or render S seconds, above 0 and up to 86400 (default: 180 with --wav, else until Ctrl+C)",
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
  c.option("--wav", "FILE", "render the card's output to FILE as fast as possible (default: play it live)",
           cli::text(o.wav));
}

constexpr const char* kPlayDescription =
    "Plays an S3M module on the virtual PC's sound card. With --wav the card's\n"
    "output is rendered to FILE on the virtual clock; without it the module plays\n"
    "live until Ctrl+C or S seconds.";

}  // namespace

// ---- parsing -----------------------------------------------------------

std::string playUsage() {
  PlayOptions o;
  cli::CommandLine c("vorkel-play", "MODULE [options]", kPlayDescription);
  definePlayOptions(c, o);
  return c.help();
}

PlayParse parsePlayOptions(std::span<const std::string> args) {
  PlayParse r;
  std::vector<const char*> argv = {"vorkel-play"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  cli::CommandLine c("vorkel-play", "MODULE [options]", kPlayDescription);
  definePlayOptions(c, r.options);
  r.outcome = c.run(static_cast<int>(argv.size()), argv.data());
  if (!r.options.modules.empty()) r.options.module = r.options.modules.front();
  return r;
}

// ---- running -----------------------------------------------------------

PlayOutcome playModule(const PlayOptions& options, std::ostream& out) {
  Session s{options, out, {}, {}};
  if (!readModule(s)) return s.outcome;
  const std::vector<std::string> warnings = sampleKindNotes(s.module);

  const bool live = !options.wav;
  machine::PcConfig config;
  config.machine.clock = live ? machine::ClockMode::kRealTime : machine::ClockMode::kVirtual;
  // Only the card that plays is in the PC: an idle one would cost time.
  config.soundBlaster.installed = options.device == PlayDevice::kSoundBlaster ||
                                  options.device == PlayDevice::kSoundBlasterPro;
  config.ultraSound.installed = options.device == PlayDevice::kUltraSound;
  // Room for the module above 1 MB and the player's buffers, in whole
  // megabytes; the player needs no more.
  const std::uint64_t wanted = (s.module.size() + kMemoryHeadroom + 0xFFFFF) & ~std::uint64_t{0xFFFFF};
  config.machine.memoryBytes = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(wanted, kMinMemory, kMaxMemory));
  PlayHost host(live);
  host::WavWriter wav;
  host::AudioOut audio;
  if (options.wav) {
    // Under a temporary name until the render is done: a failed run leaves
    // an earlier file of the name as it was.
    if (!wav.open(*options.wav)) return {1, wav.error()};
    host.wav = &wav;
  } else if (options.device != PlayDevice::kNone) {
    if (const std::string why = audio.open(); !why.empty()) return {1, why};
    host.audio = &audio;
  }

  auto pc = machine::assemblePc(config, host);
  platform::attach(*pc);
  resetPlayer();
  host::clearStopSignal();
  host::armStopSignals();
  try {
    if (startSong(s, config)) {
      if (live) {
        liveLoop(s, host, *pc, config);
      } else {
        renderLoop(s, *pc, wav);
      }
      unhookTimer();
      player::PlayerCall(player::PLAYER_STOP);
    }
    platform::exitProgram(s.outcome.status);
  } catch (const machine::ProgramExit&) {
    // The program's end, through DOS.
  } catch (const std::exception& fault) {
    s.outcome = {1, std::string("the player stopped on a fault: ") + fault.what()};
  }
  platform::detach();
  resetPlayer();

  s.outcome.audioBytes = host.audioBytes;
  s.outcome.warnings = warnings;
  std::string note;
  if (options.wav) {
    // A run that failed leaves no file; a whole or stopped one is put in place.
    if (s.outcome.status == 1) {
      wav.abort();
    } else {
      note = wav.close();
      if (wav.failed()) s.outcome = {1, note, s.outcome.position};
      if (wav.failed()) note.clear();
    }
  } else {
    note = audio.close();
  }
  if (s.outcome.status > 128 && options.wav) {
    s.outcome.message += ": " + *options.wav + " holds what was rendered until then";
  } else if (s.outcome.status == 0 && options.wav && options.device == PlayDevice::kNone) {
    s.outcome.message = options.module + ": no sound device, so " + *options.wav + " holds no sound";
  } else if (s.outcome.status == 0 && options.wav) {
    const double seconds = options.seconds.value_or(kDefaultRenderSeconds);
    char line[512];
    std::snprintf(line, sizeof line, "%s: %.1f s on the %s to %s (%s, %llu bytes), last at %s", options.module.c_str(),
                  seconds, deviceName(options.device), options.wav->c_str(),
                  host.format ? describe(*host.format).c_str() : "no sound",
                  static_cast<unsigned long long>(host.audioBytes), positionText(s.outcome.position).c_str());
    s.outcome.message = line;
  }
  if (!note.empty()) s.outcome.message += (s.outcome.message.empty() ? "" : "; ") + note;
  return s.outcome;
}

int runPlay(int argc, char** argv) {
  const PlayParse parsed = parsePlayOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const cli::Outcome& o = parsed.outcome; o.exit) {
    std::cout << o.out;
    std::cerr << o.err;
    return *o.exit;
  }
  const PlayOutcome outcome = playModule(parsed.options, std::cout);
  for (const std::string& w : outcome.warnings) std::cerr << "vorkel-play: " << w << "\n";
  if (outcome.status != 0) {
    std::cerr << "vorkel-play: " << outcome.message << "\n";
  } else if (!outcome.message.empty()) {
    std::cout << outcome.message << "\n";
  }
  return outcome.status;
}

}  // namespace vorkel::tools
