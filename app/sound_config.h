// The greeting and the sound-device dialog: SoundConfig from ULTRASND or
// from the user's keys.
#pragma once
#include <array>
#include <cstdint>

#include "player/player_state.h"  // the device kinds

namespace vorkel::app {

struct SoundConfig {
  std::uint8_t deviceKind = player::DEVICE_SOUND_BLASTER;  // player::DEVICE_NONE or more: no sound device
  std::uint8_t irq = 7;
  std::uint16_t port = 0x220;
  std::uint8_t rateIndex = 6;  // 22222 Hz
};

extern SoundConfig soundConfig;

constexpr std::array<std::uint8_t, 6> IrqChoices = {2, 3, 5, 7, 11, 15};
constexpr std::array<std::uint16_t, 6> PortChoices = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

inline constexpr const char* kGreeting = "\r\n Ding ding bramwip ding.\r\n";
inline constexpr const char* kCardMenu =
    "What soundcard do you have?\r\n1] Sound Blaster\r\n2] Gravis Ultrasound\r\n3] Sound Blaster Pro\r\nQ] No "
    "sound\r\n";
inline constexpr const char* kIrqMenu =
    "Choose IRQ: 1=2\r\n            2=3\r\n            3=5\r\n            4=7\r\n            5=11\r\n"
    "            6=15\r\n";
inline constexpr const char* kPortPrompt = "Choose I/O port: 1=210h, 2=220h etc..\r\n";

void chooseSoundDevice();
// Finds ULTRASND in the DOS environment; true = failure (no usable variable).
bool scanUltraSnd();
// A key through DOS, minus the code of the digit 1 (key 1 gives 0).
std::uint8_t readKey();

void resetSoundConfig();

}  // namespace vorkel::app
