// The Sound Blaster and Sound Blaster Pro driver: the device parts of the
// player functions. The software mixer behind it lives in sound/mixer.h.
#pragma once
#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "sound/device.h"

namespace vorkel::sound {

// The operations of the SoundBlaster and SoundBlasterPro tables.

// PLAYER_INIT_DEVICE: mixRate, buffers and tables, DSP reset and rate;
// the Pro sets its mixer's output control first. true = failure.
bool sbInitDevice(std::uint8_t rateIndex);
bool sbProInitDevice(std::uint8_t rateIndex);
// PLAYER_START, after the first row has been read.
void sbStart(TickRate rate);
void sbProStart(TickRate rate);
// Device part of PLAYER_POLL: mix up to the DMA play position.
void sbPoll();
// Device part of PLAYER_STOP, after PLAYING has been cleared.
void sbStop();
// PLAYER_SET_AMPLIFICATION on the Sound Blaster family: rebuild the tables.
void sbSetAmplification();
// Puts the driver's and the mixer's state back to program start.
void resetSbState();

// The driver's own routines and tables.

constexpr int RATE_COUNT = 18;
// The DSP's byte rates of the 18 rate indexes, and their time constants:
// 256 minus the nearest whole number to 1000000 / rate.
extern const std::array<std::uint16_t, RATE_COUNT> MixRateTable;
extern const std::array<std::uint8_t, RATE_COUNT> TimeConstantTable;

constexpr std::uint32_t DSP_WAIT_LIMIT = 65536;  // status reads before a wait gives up
constexpr int DSP_RESET_READS = 100;             // data reads that look for AAh

void dspWaitWrite();
void dspWaitRead();
void dspWrite(std::uint8_t value);
bool dspReset();                       // true = failure
bool dspInit(std::uint8_t rateIndex);  // true = failure
void programDma();
void sbInterrupt();     // the plain Sound Blaster's: the next block, then the end of interrupt
void sbProInterrupt();  // the Pro's: the end of interrupt only

struct SbDriverState {
  std::uint32_t lastDmaPosition = 0;  // the ring is refilled up to here, a multiple of 4
  platform::IrqHandler savedHandler;  // the protected-mode handler of irq before sbStart
  std::uint32_t savedVector = 0;      // and its real-mode vector
  bool stubTaken = false;
  std::uint32_t stubArea = 0;  // program address of the 21-byte pass-up stub
};
extern SbDriverState sbDriver;

}  // namespace vorkel::sound
