#include "sound/voice.h"

#include "player/pitch.h"
#include "player/player_state.h"
#include "sound/gus_driver.h"

namespace vorkel::sound {

using player::channels;
using player::PENDING_CUT;
using player::PENDING_NOTE;
using player::PENDING_VOLUME;
using player::song;
using player::voices;

namespace {

constexpr std::uint8_t GF1_RAMP_CONTROL = 0x0D;
constexpr std::uint8_t GF1_RAMP_CONTROL_READ = 0x8D;
constexpr std::uint8_t GF1_RAMP_STOPPED = 0x01;
constexpr std::uint8_t GF1_RAMP_STOP = 0x03;
// A fade gets this many looks at the ramp before the voice is stopped
// regardless, so that the interrupt stays short.
constexpr int kFadeWaitReads = 20;

bool restartsOrCuts(std::uint8_t pending) { return (pending & (PENDING_NOTE | PENDING_CUT)) != 0; }

// Every voice that is restarted or cut in this row fades at once, so they
// all have had the time of this pass to get quiet before the next stops them.
void fadePass() {
  for (int ch = 0; ch < song.channelCount; ++ch) {
    const auto& channel = channels[ch];
    // Channels that are not enabled are faded at every row.
    if (!channel.enabled || restartsOrCuts(channel.pendingFlags)) gusRampVolume(ch, GusVolumeTable[0]);
  }
}

void stopPass() {
  for (int ch = 0; ch < song.channelCount; ++ch) {
    auto& channel = channels[ch];
    if (!channel.enabled || !restartsOrCuts(channel.pendingFlags)) continue;
    channel.pendingFlags &= ~PENDING_CUT;
    gusSelectVoice(static_cast<std::uint8_t>(ch));
    for (int read = 0; read < kFadeWaitReads; ++read) {
      if (gusReadByte(GF1_RAMP_CONTROL_READ) & GF1_RAMP_STOPPED) break;
    }
    gusWriteByteTwice(GF1_RAMP_CONTROL, GF1_RAMP_STOP);
    gusStopVoice(static_cast<std::uint8_t>(ch));
  }
}

void startPass() {
  for (int ch = 0; ch < song.channelCount; ++ch) {
    auto& channel = channels[ch];
    if (!channel.enabled || !(channel.pendingFlags & PENDING_NOTE)) continue;
    channel.pendingFlags &= ~PENDING_NOTE;
    gusSetFrequency(static_cast<std::uint8_t>(ch), channel.period);
    gusStartVoice(static_cast<std::uint8_t>(ch), channel.instrument);
  }
}

void volumePass() {
  for (int ch = 0; ch < song.channelCount; ++ch) {
    auto& channel = channels[ch];
    if (!channel.enabled || !(channel.pendingFlags & PENDING_VOLUME)) continue;
    channel.pendingFlags &= ~PENDING_VOLUME;
    tellUltraSoundVolume(ch);
  }
}

}  // namespace

bool onUltraSound() { return player::player.deviceKind == player::DEVICE_ULTRASOUND; }

Step stepForPeriod(std::uint32_t period, std::uint16_t mixRate) {
  if (mixRate == 0) return {};  // no mixer set up: nothing to step against
  const std::uint32_t rate = period == 0 ? player::kPeriodClock : player::kPeriodClock / period;
  const std::uint32_t remainder = rate % mixRate;
  return {.integer = rate / mixRate,
          .fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(remainder) << 32) / mixRate)};
}

void computeStep(int channel, std::uint32_t period) {
  const Step step = stepForPeriod(period, player::player.mixRate);
  voices.stepInteger[channel] = step.integer;
  voices.stepFraction[channel] = step.fraction;
}

void setVoicePeriod(int channel, std::uint32_t period) {
  if (onUltraSound()) {
    gusSetFrequency(static_cast<std::uint8_t>(channel), period);
  } else {
    computeStep(channel, period);
  }
}

void tellUltraSoundVolume(int channel) {
  if (!onUltraSound()) return;
  gusRampVolume(static_cast<std::uint8_t>(channel), GusVolumeTable[player::volumeLevel(channels[channel].volume)]);
}

void applyPendingToUltraSound() {
  fadePass();
  stopPass();
  startPass();
  volumePass();
}

}  // namespace vorkel::sound
