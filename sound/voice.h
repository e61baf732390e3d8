// Voice operations: the seam between the sequencer and the sound devices.
// Channel n always plays on voice n. The Sound Blaster family's mixer reads
// VoiceState by itself; the UltraSound is told every change through its
// voice registers.
#pragma once
#include <cstdint>

namespace vorkel::sound {

// A voice's advance per output frame in 32.32 bytes.
struct Step {
  std::uint32_t integer = 0;
  std::uint32_t fraction = 0;
  bool operator==(const Step&) const = default;
};

// The step of a period at a mixing rate: the rate 14317456 / period in whole
// hertz (14317456 Hz for a period of 0) divided by mixRate.
Step stepForPeriod(std::uint32_t period, std::uint16_t mixRate);

// Writes stepInteger and stepFraction of the channel: stepForPeriod at the
// player's mixRate.
void computeStep(int channel, std::uint32_t period);

// Retunes a playing voice: the step on the Sound Blaster family (and
// without a device), the frequency register on the UltraSound.
void setVoicePeriod(int channel, std::uint32_t period);

// Carries out the pendingFlags of a decoded row on the UltraSound, in four
// passes over the channels: fade, stop, start, volume.
void applyPendingToUltraSound();

// True when the UltraSound is the chosen device.
bool onUltraSound();

// On the UltraSound, ramps the voice to the level of the channel's volume.
void tellUltraSoundVolume(int channel);

}  // namespace vorkel::sound
