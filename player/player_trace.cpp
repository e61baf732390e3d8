/*
 * Formats the state of channels as text, one line per channel and tick, from the sequencer's
 * values and the device's voices.
 */
#include "player/player_trace.h"

#include <cstdio>

#include "player/player_state.h"

namespace vorkel::player {

std::string traceLine(std::uint64_t tick, int c) {
  const ChannelState& ch = channels[c];
  char line[160];
  // The star marks a tick with FIRST_TICK set. nextOrder is already one past the entry being read,
  // hence the - 1; instruments print counted from 1.
  std::snprintf(line, sizeof line, "t=%llu%s o=%u r=%02u left=%u c=%02d n=%02X i=%02u v=%02u p=%u s=%u.%08X a=%u\n",
                static_cast<unsigned long long>(tick), (player.playerFlags & FIRST_TICK) ? "*" : "", song.nextOrder - 1,
                song.row, sequencer.tickCountdown, c, ch.note, ch.instrument + 1u, ch.volume, ch.period,
                voices.samplePosition[c], voices.positionFraction[c], voices.voiceActive[c]);
  return line;
}

void appendTrace(std::string& out, std::uint64_t tick) {
  for (int c = 0; c < song.channelCount; ++c) out += traceLine(tick, c);
}

}  // namespace vorkel::player
