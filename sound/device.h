// The one seam between the player and the sound devices. Each device is a
// table of operations, chosen once at PLAYER_INIT_DEVICE from the device
// kind; the player calls the device only through its table. The device calls
// the player only through the tick it was given. Everything else a device
// needs comes as arguments or in the sound-side state below, which the
// player writes: the voices it plays, the settings it was set up with and
// the channels' mixing values.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace vorkel::sound {

using platform::ProgramAddress;

// Device kinds (bits 0..5 of PLAYER_INIT_DEVICE's device-kind byte).
constexpr std::uint8_t DEVICE_SOUND_BLASTER = 0;
constexpr std::uint8_t DEVICE_ULTRASOUND = 1;
constexpr std::uint8_t DEVICE_SOUND_BLASTER_PRO = 2;
constexpr std::uint8_t DEVICE_NONE = 3;  // 3..63

constexpr int kVoiceCount = 32;  // voice n plays channel n
constexpr int kInstrumentSlots = 99;

// A voice with period p sounds at kPeriodClock / p Hz.
constexpr std::uint32_t kPeriodClock = 14317456;  // 8363 * 1712

// What a decoded row asks of a voice (RowVoice::pendingFlags).
constexpr std::uint8_t PENDING_NOTE = 1;
constexpr std::uint8_t PENDING_VOLUME = 2;
constexpr std::uint8_t PENDING_CUT = 4;

// What the devices play, per voice: each field an array indexed by voice.
// The player sets the sample and its step; the mixer advances the position,
// the UltraSound starts its voices from it.
struct VoiceState {
  std::array<std::uint8_t, kVoiceCount> voiceActive{};
  std::array<std::uint32_t, kVoiceCount> samplePosition{};
  std::array<std::uint32_t, kVoiceCount> positionFraction{};
  std::array<ProgramAddress, kVoiceCount> sampleData{};
  std::array<std::uint32_t, kVoiceCount> sampleLength{};
  std::array<std::uint32_t, kVoiceCount> loopStart{};
  std::array<std::uint32_t, kVoiceCount> loopEnd{};
  std::array<std::uint32_t, kVoiceCount> stepInteger{};
  std::array<std::uint32_t, kVoiceCount> stepFraction{};
};

// A channel's values that the mixer reads between ticks.
struct MixChannel {
  std::uint8_t enabled = 0;
  std::uint8_t rightSide = 0;
  std::uint8_t volume = 0;
};

struct DeviceState {
  // Set up by PLAYER_INIT_DEVICE and PLAYER_SET_AMPLIFICATION.
  std::uint16_t port = 0;
  std::uint8_t irq = 0;
  bool stereo = false;
  std::uint8_t amplification = 48;
  std::uint16_t mixRate = 22222;  // output frames per second; the Sound Blaster family sets it
  // The song and its channels as the player last handed them over: after
  // loading and before starting and polling; the volumes after every tick.
  ProgramAddress moduleBase = 0;
  std::uint32_t moduleLength = 0;
  std::uint8_t channelCount = 0;
  std::uint8_t globalVolume = 64;
  std::array<MixChannel, kVoiceCount> channels{};
};

extern VoiceState voices;
extern DeviceState deviceState;
// Puts voices and deviceState back to program start.
void resetDeviceState();
// Puts every driver's own state back to program start, as a fresh run of the
// program has it.
void resetDriverState();

// A voice's advance per output frame in 32.32 bytes.
struct Step {
  std::uint32_t integer = 0;
  std::uint32_t fraction = 0;
  bool operator==(const Step&) const = default;
};

// The step of a period at a mixing rate: the rate 14317456 / period in whole
// hertz (14317456 Hz for a period of 0) divided by mixRate.
Step stepForPeriod(std::uint32_t period, std::uint16_t mixRate);

// Writes the voice's stepInteger and stepFraction: stepForPeriod at
// deviceState.mixRate.
void computeStep(int voice, std::uint32_t period);

// The player's tick: runs one tick and returns the output frames to the
// next one. The only call a device makes into the player.
using TickFunction = std::uint32_t (*)();
void connectTick(TickFunction tick);
std::uint32_t runPlayerTick();

// How often the player ticks, at PLAYER_START.
struct TickRate {
  std::uint32_t ticksPerSecond = 50;
  std::uint32_t samplesPerTick = 0;  // output frames per tick at mixRate
};

// One voice of a decoded row, for devices that are told each row's changes
// at once; the device clears the pendingFlags it has carried out.
struct RowVoice {
  std::uint8_t enabled = 0;
  std::uint8_t pendingFlags = 0;
  std::uint8_t instrument = 0;
  std::uint8_t level = 0;  // 0..64
  std::uint32_t period = 0;
};

// An instrument's sample as devices with their own sample memory copy it:
// offsets into the module image, only the low 16 bits of the lengths.
struct InstrumentSample {
  bool usable = false;  // a header that lies inside the image
  std::uint32_t sampleOffset = 0;
  std::uint16_t length = 0;
  std::uint16_t loopBegin = 0;
  std::uint16_t loopEnd = 0;
};

struct LoadedModule {
  std::span<const std::uint8_t> image;
  std::span<const InstrumentSample> instruments;  // the song's instruments, at most 99
};

// One device. Voices are 0..31. Levels are 0..64.
struct DeviceOps {
  // PLAYER_INIT_DEVICE, with port, irq and stereo already in deviceState; true = failure.
  bool (*init)(std::uint8_t rateIndex);
  // PLAYER_LOAD_MODULE, after the module has loaded and deviceState has it.
  void (*loadModule)(const LoadedModule& module);
  // PLAYER_START, after the first row has been read.
  void (*start)(TickRate rate);
  // PLAYER_STOP, after playing has stopped.
  void (*stop)();
  // PLAYER_POLL while playing.
  void (*poll)();
  // PLAYER_SET_AMPLIFICATION, deviceState.amplification already set.
  void (*setAmplification)();
  // A tempo command changed the ticks per second.
  void (*setTempo)(std::uint32_t ticksPerSecond);
  // Retunes a playing voice.
  void (*setPeriod)(int voice, std::uint32_t period);
  // The voice's volume changed.
  void (*setVolume)(int voice, std::uint8_t level);
  // A row has been decoded; rows holds the song's channels. Null for a
  // device that reads the voices by itself, so that no rows are made for it.
  void (*applyRow)(std::span<RowVoice> rows);
  // The voice's period slid out of range.
  void (*silenceVoice)(int voice);
  // A note cut came due.
  void (*cutVoice)(int voice);
  // A retrigger restarted the voice's sample (at its pitch).
  void (*retriggerVoice)(int voice, std::uint8_t instrument, std::uint8_t level);
  // A delayed note starts.
  void (*startDelayedNote)(int voice, std::uint32_t period, std::uint8_t instrument, std::uint8_t level);
};

// What a device that has nothing to do for an operation puts in its table.
inline bool initNothing(std::uint8_t) { return false; }
inline void loadNothing(const LoadedModule&) {}
inline void startNothing(TickRate) {}
inline void doNothing() {}
inline void tempoNothing(std::uint32_t) {}
inline void volumeNothing(int, std::uint8_t) {}
inline void voiceNothing(int) {}
inline void retriggerNothing(int, std::uint8_t, std::uint8_t) {}
inline void delayedNoteNothing(int, std::uint32_t, std::uint8_t, std::uint8_t) {}

// A device that is told nothing of its voices: they step as a mixer steps
// them (a retune is a new step), and every other operation does nothing.
// Devices that mix in software start from it.
constexpr DeviceOps steppedVoices() {
  return {
      .init = initNothing,
      .loadModule = loadNothing,
      .start = startNothing,
      .stop = doNothing,
      .poll = doNothing,
      .setAmplification = doNothing,
      .setTempo = tempoNothing,
      .setPeriod = computeStep,
      .setVolume = volumeNothing,
      .applyRow = nullptr,
      .silenceVoice = voiceNothing,
      .cutVoice = voiceNothing,
      .retriggerVoice = retriggerNothing,
      .startDelayedNote = delayedNoteNothing,
  };
}

extern const DeviceOps SoundBlasterDevice;
extern const DeviceOps SoundBlasterProDevice;
extern const DeviceOps UltraSoundDevice;
extern const DeviceOps NoDevice;

// The table of a device kind (bits 0..5); kinds without a device get NoDevice.
const DeviceOps& deviceFor(std::uint8_t kind);

}  // namespace vorkel::sound
