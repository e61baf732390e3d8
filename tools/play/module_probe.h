// Whether a module image loads and starts on the show's player: the same
// PlayerCall functions the show calls, on a virtual PC with a Sound Blaster
// Pro, for a couple of seconds of the virtual clock.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vorkel::tools {

// Empty when the player loads the image and plays its start; otherwise why not.
std::string moduleLoadFault(std::span<const std::uint8_t> module);

}  // namespace vorkel::tools
