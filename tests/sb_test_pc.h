// A PC for the sound tests: the Sound Blaster Pro at 220h, IRQ 7, DMA 1, no
// UltraSound, attached to the platform, the player and the driver at program
// start. The host keeps the card's output stream.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "machine/machine.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player_state.h"
#include "sound/sb_driver.h"

namespace vorkel::testing {

struct SoundTestHost : machine::MachineHost {
  std::vector<std::uint8_t> audio;
  std::vector<machine::AudioFormat> formats;
  void audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                   machine::VirtualTime) override {
    if (formats.empty() || !(formats.back() == format)) formats.push_back(format);
    audio.insert(audio.end(), bytes.begin(), bytes.end());
  }
};

inline machine::PcConfig soundBlasterOnly(std::uint32_t memoryBytes = 16u << 20) {
  machine::PcConfig config;
  config.machine.memoryBytes = memoryBytes;
  config.ultraSound.installed = false;
  return config;
}

struct SoundPc {
  SoundTestHost host;
  std::unique_ptr<machine::Machine> pc;

  explicit SoundPc(const machine::PcConfig& config = soundBlasterOnly()) {
    pc = machine::assemblePc(config, host);
    platform::attach(*pc);
    player::resetPlayerState();
    sound::resetSbState();
  }
  ~SoundPc() {
    platform::detach();
    player::resetPlayerState();
    sound::resetSbState();
  }
  SoundPc(const SoundPc&) = delete;
  SoundPc& operator=(const SoundPc&) = delete;

  // Puts bytes into a fresh high block and makes them the module image.
  platform::ProgramAddress loadImage(const std::vector<std::uint8_t>& bytes) {
    const platform::ProgramAddress at = *platform::allocHigh(static_cast<std::uint32_t>(bytes.size()));
    auto dst = platform::bytes(at, static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), dst.begin());
    player::song.moduleBase = at;
    player::song.moduleLength = static_cast<std::uint32_t>(bytes.size());
    sound::deviceState.moduleBase = at;
    sound::deviceState.moduleLength = static_cast<std::uint32_t>(bytes.size());
    return at;
  }
};

}  // namespace vorkel::testing
