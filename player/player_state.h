// The player's state, shared by the interface, the loader, the sequencer,
// the effects and the sound devices. All of it is static, as the player is
// one for the whole program; each group sits in one struct with its start
// values, so that resetPlayerState() puts everything back to program start.
#pragma once
#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vorkel::player {

using platform::ProgramAddress;

constexpr int kChannelCount = 32;      // channels 0..31; channel n plays on voice n
constexpr int kInstrumentSlots = 99;

// Device kinds of PLAYER_INIT_DEVICE (bits 0..5 of the device-kind byte).
constexpr std::uint8_t DEVICE_SOUND_BLASTER = 0;
constexpr std::uint8_t DEVICE_ULTRASOUND = 1;
constexpr std::uint8_t DEVICE_SOUND_BLASTER_PRO = 2;
constexpr std::uint8_t DEVICE_NONE = 3;  // 3..63
constexpr std::uint8_t DEVICE_STEREO = 0x80;

// playerFlags bits.
constexpr std::uint16_t ROW_BREAK = 0x0008;
constexpr std::uint16_t TONE_PORTA_CELL = 0x0080;
constexpr std::uint16_t FIRST_TICK = 0x0100;
constexpr std::uint16_t INSTRUMENT_CELL = 0x0200;
constexpr std::uint16_t PLAYING = 0x0400;
constexpr std::uint16_t STEREO = 0x0800;
constexpr std::uint16_t MIX_LONG_CHANNEL = 0x4000;    // mixer scratch: more than 1024 frames left
constexpr std::uint16_t MIX_SIDE_APPLIED = 0x8000;    // mixer scratch: stereo side offset applied

// pendingFlags bits.
constexpr std::uint8_t PENDING_NOTE = 1;
constexpr std::uint8_t PENDING_VOLUME = 2;
constexpr std::uint8_t PENDING_CUT = 4;

// vibratoFlags bits.
constexpr std::uint8_t VIBRATO_ACTIVE = 1;
constexpr std::uint8_t VIBRATO_DETUNED = 2;

// Player-wide values of the interface.
struct PlayerGlobals {
  std::uint8_t deviceKind = 0;
  std::uint16_t port = 0;
  std::uint8_t irq = 0;
  std::uint16_t playerFlags = 0;
  std::uint16_t mixRate = 22222;
  std::uint8_t amplification = 48;
  std::uint8_t globalVolume = 64;
};

// The song as the loader sets it up and the sequencer advances it.
struct SongState {
  ProgramAddress moduleBase = 0;
  std::uint32_t moduleLength = 0;  // bytes of the module image; no read leaves it
  std::uint32_t orderCount = 0;
  std::uint8_t instrumentCount = 0;  // at most 99: the instruments that have a C2SpdTable entry
  std::uint16_t patternCount = 0;        // pattern numbers at or above it name no pattern
  std::uint32_t patternListOffset = 0;   // offset of the pattern parapointers in the image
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
  std::uint32_t samplesPerTick = 0;
  std::uint32_t samplesToTick = 0;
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

// What the mixer plays, per channel: each field an array indexed by channel.
struct VoiceState {
  std::array<std::uint8_t, kChannelCount> voiceActive{};
  std::array<std::uint32_t, kChannelCount> samplePosition{};
  std::array<std::uint32_t, kChannelCount> positionFraction{};
  std::array<ProgramAddress, kChannelCount> sampleData{};
  std::array<std::uint32_t, kChannelCount> sampleLength{};
  std::array<std::uint32_t, kChannelCount> loopStart{};
  std::array<std::uint32_t, kChannelCount> loopEnd{};
  std::array<std::uint32_t, kChannelCount> stepInteger{};
  std::array<std::uint32_t, kChannelCount> stepFraction{};
};

extern PlayerGlobals player;
extern SongState song;
extern SequencerState sequencer;
extern std::array<ChannelState, kChannelCount> channels;
extern VoiceState voices;

// Puts all of the above back to program start.
void resetPlayerState();

}  // namespace vorkel::player
