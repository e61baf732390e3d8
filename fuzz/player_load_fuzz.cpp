// The player's libFuzzer target: each input is one run of the program on a
// module image (fuzz/player_input.h says what is done with it).
#include <cstddef>
#include <cstdint>

#include "fuzz/player_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorkel::fuzz::playModuleInput(data, size);
  return 0;
}
