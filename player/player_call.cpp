// Placeholder until the player lands: every function succeeds and nothing
// plays.
#include "player/player.h"

namespace vorkel::player {
PlayerResult PlayerCall(std::uint8_t, const PlayerArgs&) { return {}; }
}  // namespace vorkel::player
