// Assembles the PC: the machine with its sound cards wired to their ports,
// IRQ lines and DMA channel, in one place.
#pragma once
#include <cstdint>
#include <memory>

#include "machine/machine.h"

namespace vorkel::machine {

struct SoundBlasterConfig {
  bool installed = true;
  std::uint16_t port = 0x220;
  std::uint8_t irq = 7;
  std::uint8_t dma = 1;
};

struct UltraSoundConfig {
  bool installed = true;
  std::uint16_t port = 0x240;
  std::uint8_t irq = 11;
  std::uint32_t dramBytes = 1u << 20;
};

struct PcConfig {
  MachineConfig machine;
  SoundBlasterConfig soundBlaster;
  UltraSoundConfig ultraSound;
};

std::unique_ptr<Machine> assemblePc(const PcConfig& config, MachineHost& host);

// Each card's own wiring, in its device file.
void attachSoundBlaster(Machine& machine, const SoundBlasterConfig& config);
void attachUltraSound(Machine& machine, const UltraSoundConfig& config);

}  // namespace vorkel::machine
