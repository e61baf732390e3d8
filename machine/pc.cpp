/*
 * Builds the machine first, then attaches each card marked as installed, and hands ownership of
 * the whole to the caller.
 */
#include "machine/pc.h"

namespace vorkel::machine {

std::unique_ptr<Machine> assemblePc(const PcConfig& config, MachineHost& host) {
  auto machine = std::make_unique<Machine>(config.machine, host);
  if (config.soundBlaster.installed) attachSoundBlaster(*machine, config.soundBlaster);
  if (config.ultraSound.installed) attachUltraSound(*machine, config.ultraSound);
  return machine;
}

}  // namespace vorkel::machine
