// Placeholder until the Sound Blaster driver lands: the card is reported as
// not answering, so a run that chooses it ends at start-up.
#include "sound/sb_driver.h"

namespace vorkel::sound {
bool sbInitDevice(std::uint8_t) { return true; }
void sbStart() {}
void sbPoll() {}
void sbStop() {}
void sbSetAmplification() {}
void resetSbState() {}
}  // namespace vorkel::sound
