// Placeholder until the Sound Blaster model lands: no card answers.
#include "machine/pc.h"

namespace vorkel::machine {
void attachSoundBlaster(Machine&, const SoundBlasterConfig&) {}
}  // namespace vorkel::machine
