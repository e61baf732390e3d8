// Whether a module image loads and starts on the show's player: the same
// PlayerCall functions the show calls, on a virtual PC with a Sound Blaster
// Pro, for a couple of seconds of the virtual clock; and what it makes of
// samples it does not play as they are.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorkel::tools {

// Empty when the player loads the image and plays its start; otherwise why not.
std::string moduleLoadFault(std::span<const std::uint8_t> module);

// The player plays 8-bit mono unpacked samples only; a module with other
// kinds still plays, with those bytes taken as they stand. One line for
// each instrument whose sample is of another kind, saying which.
std::vector<std::string> sampleKindNotes(std::span<const std::uint8_t> module);

}  // namespace vorkel::tools
