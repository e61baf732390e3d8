// Placeholder until the UltraSound driver lands.
#include "sound/gus_driver.h"

namespace vorkel::sound {
void gusSelectVoice(std::uint8_t) {}
void gusWriteByte(std::uint8_t, std::uint8_t) {}
void gusWriteByteTwice(std::uint8_t, std::uint8_t) {}
void gusWriteWord(std::uint8_t, std::uint16_t) {}
std::uint8_t gusReadByte(std::uint8_t) { return 0xFF; }
std::uint16_t gusReadWord(std::uint8_t) { return 0xFFFF; }
void gusDelay() {}
void gusSetFrequency(std::uint8_t, std::uint32_t) {}
void gusSetPan(std::uint8_t, std::uint8_t) {}
void gusRampVolume(std::uint8_t, std::uint16_t) {}
void gusStartVoice(std::uint8_t, std::uint8_t) {}
void gusStopVoice(std::uint8_t) {}
void gusSetTimer(std::uint32_t) {}
void gusStopTimer() {}
void gusInitDevice() {}
void gusLoadModule() {}
void gusStart() {}
void gusStop() {}
void resetGusState() {}
}  // namespace vorkel::sound
