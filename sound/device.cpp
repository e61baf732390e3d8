/*
 * Holds the voice and device state shared by the player and the devices, converts periods to
 * mixing steps and picks the operation table for a device kind. Devices reach the player through
 * one stored function pointer; until connectTick replaces it, a tick does nothing and returns 0
 * frames.
 */
#include "sound/device.h"

#include "sound/gus_driver.h"
#include "sound/sb_driver.h"

namespace vorkel::sound {

VoiceState voices;
DeviceState deviceState;

void resetDeviceState() {
  voices = VoiceState{};
  deviceState = DeviceState{};
}

void resetDriverState() {
  resetSbState();
  resetGusState();
}

Step stepForPeriod(std::uint32_t period, std::uint16_t mixRate) {
  if (mixRate == 0) return {};  // no mixer set up: nothing to step against
  const std::uint32_t rate = period == 0 ? kPeriodClock : kPeriodClock / period;
  // Period 1712 at 22222 Hz gives a rate of 8363: integer 0, fraction about 0.376 of 2^32. The
  // remainder is below mixRate, so the quotient fits 32 bits, but the shift needs 64.
  const std::uint32_t remainder = rate % mixRate;
  return {.integer = rate / mixRate,
          .fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(remainder) << 32) / mixRate)};
}

void computeStep(int voice, std::uint32_t period) {
  const Step step = stepForPeriod(period, deviceState.mixRate);
  voices.stepInteger[voice] = step.integer;
  voices.stepFraction[voice] = step.fraction;
}

namespace {

std::uint32_t noTick() { return 0; }

TickFunction playerTick = noTick;

}  // namespace

void connectTick(TickFunction tick) { playerTick = tick; }

std::uint32_t runPlayerTick() { return playerTick(); }

// Without a device the voices still step as the mixer would step them.
constinit const DeviceOps NoDevice = steppedVoices();

const DeviceOps& deviceFor(std::uint8_t kind) {
  switch (kind) {
    case DEVICE_SOUND_BLASTER: return SoundBlasterDevice;
    case DEVICE_ULTRASOUND: return UltraSoundDevice;
    case DEVICE_SOUND_BLASTER_PRO: return SoundBlasterProDevice;
    default: return NoDevice;
  }
}

}  // namespace vorkel::sound
