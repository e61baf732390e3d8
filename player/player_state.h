// The player's state, shared by the interface, the loader, the sequencer
// and the effects. All of it is static, as the player is
// one for the whole program; each group sits in one struct with its start
// values, so that resetPlayerState() puts everything back to program start.
#pragma once
#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "sound/device.h"

namespace vorkel::player {

using platform::ProgramAddress;

constexpr int kChannelCount = sound::kVoiceCount;  // channels 0..31; channel n plays on voice n
using sound::kInstrumentSlots;

// Device kinds of PLAYER_INIT_DEVICE (bits 0..5 of the device-kind byte).
using sound::DEVICE_NONE;
using sound::DEVICE_SOUND_BLASTER;
using sound::DEVICE_SOUND_BLASTER_PRO;
using sound::DEVICE_ULTRASOUND;
constexpr std::uint8_t DEVICE_STEREO = 0x80;

// playerFlags bits.
constexpr std::uint16_t ROW_BREAK = 0x0008;
constexpr std::uint16_t TONE_PORTA_CELL = 0x0080;
constexpr std::uint16_t FIRST_TICK = 0x0100;
constexpr std::uint16_t INSTRUMENT_CELL = 0x0200;
constexpr std::uint16_t PLAYING = 0x0400;
constexpr std::uint16_t STEREO = 0x0800;
constexpr std::uint16_t MIX_LONG_CHANNEL = 0x4000;  // mixer scratch: more than 1024 frames left
constexpr std::uint16_t MIX_SIDE_APPLIED = 0x8000;  // mixer scratch: stereo side offset applied

// pendingFlags bits: what the row asks of the channel's voice.
using sound::PENDING_CUT;
using sound::PENDING_NOTE;
using sound::PENDING_VOLUME;

// vibratoFlags bits.
constexpr std::uint8_t VIBRATO_ACTIVE = 1;
constexpr std::uint8_t VIBRATO_DETUNED = 2;

// Player-wide values of the interface.
// The device's settings (port, IRQ, mixing rate, amplification) are in
// sound::deviceState.
struct PlayerGlobals {
  std::uint8_t deviceKind = 0;
  const sound::DeviceOps* device = &sound::SoundBlasterDevice;  // the table of deviceKind
  std::uint16_t playerFlags = 0;
  std::uint8_t globalVolume = 64;
};

// The song as the loader sets it up and the sequencer advances it.
struct SongState {
  ProgramAddress moduleBase = 0;
  std::uint32_t moduleLength = 0;  // bytes of the module image; no read leaves it
  std::uint32_t orderCount = 0;
  std::uint8_t instrumentCount = 0;     // at most 99: the instruments that have a C2SpdTable entry
  std::uint16_t patternCount = 0;       // pattern numbers at or above it name no pattern
  std::uint32_t patternListOffset = 0;  // offset of the pattern parapointers in the image
  std::uint8_t channelCount = 0;
  std::uint32_t speed = 6;
  std::uint32_t ticksPerSecond = 50;
  std::uint32_t patternOffset = 0;
  std::uint32_t nextOrder = 0;
  std::uint8_t row = 0;
  std::array<std::uint16_t, kInstrumentSlots> C2SpdTable = filledC2Spd();

  static constexpr std::array<std::uint16_t, kInstrumentSlots> filledC2Spd() {
    std::array<std::uint16_t, kInstrumentSlots> t{};
    for (auto& v : t) v = 8363;
    return t;
  }
};

struct PatternLoop {
  std::uint32_t loopOffset = 0;
  std::uint8_t loopRow = 0;
  std::uint8_t loopCount = 0;
  bool loopStartSet = false;
  bool loopJumpRequested = false;
  bool loopCounting = false;
};

struct SequencerState {
  std::uint32_t tickCountdown = 0;
  std::uint32_t samplesPerTick = 0;  // output frames per tick at the device's mixing rate
  PatternLoop patternLoop;
};

// The sequencer's state of one channel.
struct ChannelState {
  std::uint8_t enabled = 0;
  std::uint8_t rightSide = 0;
  std::uint8_t pendingFlags = 0;
  std::uint8_t volume = 0;
  std::uint8_t instrument = 0;
  std::uint32_t period = 0;
  std::uint32_t portaTarget = 0;
  std::uint8_t effect = 0;
  std::uint8_t effectMemory = 0;
  std::uint8_t volumeSlideMemory = 0;
  std::uint8_t portaSpeedMemory = 0;
  std::uint8_t vibratoMemory = 0;
  std::uint8_t vibratoPosition = 0;
  std::uint8_t arpeggioStep = 0;
  std::uint8_t retrigCountdown = 0;
  std::uint8_t vibratoFlags = 0;
  std::uint8_t note = 0;  // the last note byte a cell gave the channel; read only by traces
};

// What the devices play, per channel, lives on the sound side.
using sound::voices;
using sound::VoiceState;

extern PlayerGlobals player;
extern SongState song;
extern SequencerState sequencer;
extern std::array<ChannelState, kChannelCount> channels;

// Puts all of the above and the sound-side voices and device settings back
// to program start.
void resetPlayerState();

}  // namespace vorkel::player
