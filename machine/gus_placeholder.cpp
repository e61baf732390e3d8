// Placeholder until the UltraSound model lands: no card answers.
#include "machine/pc.h"

namespace vorkel::machine {
void attachUltraSound(Machine&, const UltraSoundConfig&) {}
}  // namespace vorkel::machine
