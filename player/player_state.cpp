/*
 * Holds the player's shared state; a reset also restores the sound side, then connects deviceTick
 * as its tick again.
 */
#include "player/player_state.h"

#include "player/device_link.h"

namespace vorkel::player {

PlayerGlobals player;
SongState song;
SequencerState sequencer;
std::array<ChannelState, kChannelCount> channels;

void resetPlayerState() {
  player = PlayerGlobals{};
  song = SongState{};
  sequencer = SequencerState{};
  channels = {};
  sound::resetDeviceState();
  sound::connectTick(deviceTick);
}

}  // namespace vorkel::player
