// The Sound Blaster and Sound Blaster Pro driver: the device parts of the
// player functions. The software mixer behind it lives in sound/mixer.h.
#pragma once
#include <cstdint>

namespace vorkel::sound {

// Device part of PLAYER_INIT_DEVICE (mixer register on the Pro, mixRate,
// buffers and tables, DSP reset and rate); true = failure.
bool sbInitDevice(std::uint8_t rateIndex);
// Device part of PLAYER_START, after the first row has been read.
void sbStart();
// Device part of PLAYER_POLL: mix up to the DMA play position.
void sbPoll();
// Device part of PLAYER_STOP, after PLAYING has been cleared.
void sbStop();
// PLAYER_SET_AMPLIFICATION on the Sound Blaster family: rebuild the tables.
void sbSetAmplification();
// Puts the driver's and the mixer's state back to program start.
void resetSbState();

}  // namespace vorkel::sound
