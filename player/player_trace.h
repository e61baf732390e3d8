// A text trace of the player for tests and checks: one line per channel of
// the state as it stands, so that a run of ticks reads like a tracker's view
// of what each voice does over time.
#pragma once
#include <cstdint>
#include <string>

namespace vorkel::player {

// One line for channel c, ending in '\n':
// "t=tick[*] o=order r=row left=ticks c=channel n=note i=instrument v=volume
//  p=period s=position.fraction a=active", where * marks a tick that read a
// row, order is the index of the entry being read (nextOrder - 1), row the
// next row to be read, left the ticks before it is, instrument counted from 1.
std::string traceLine(std::uint64_t tick, int c);

// The lines of channels 0 to channelCount - 1 appended to out.
void appendTrace(std::string& out, std::uint64_t tick);

}  // namespace vorkel::player
