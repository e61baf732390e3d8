#include "player/player_state.h"

namespace vorkel::player {

PlayerGlobals player;
SongState song;
SequencerState sequencer;
std::array<ChannelState, kChannelCount> channels;
VoiceState voices;

void resetPlayerState() {
  player = PlayerGlobals{};
  song = SongState{};
  sequencer = SequencerState{};
  channels = {};
  voices = VoiceState{};
}

}  // namespace vorkel::player
