// The player's side of the device table: the one choice of the device at
// PLAYER_INIT_DEVICE, and what the player hands over to it.
#pragma once
#include <cstdint>

#include "player/player_state.h"
#include "sound/device.h"

namespace vorkel::player {

// The table of the chosen device; every call into a device goes through it.
inline const sound::DeviceOps& device() { return *player.device; }

// Makes `kind` (bits 0..5 of the device-kind byte) the device.
void chooseDevice(std::uint8_t kind);

// Copies the song's channels into sound::deviceState for the mixer, which
// reads them between ticks.
void handOverChannels();

// The tick as the devices run it: one playerTick, the channels' volumes
// handed over, the output frames to the next tick returned.
std::uint32_t deviceTick();

// Tells the device the pendingFlags of the row just decoded and keeps the
// ones it did not carry out.
void handOverRow();

// PLAYER_LOAD_MODULE's device part: the channels and the instruments' samples.
void handOverModule();

}  // namespace vorkel::player
