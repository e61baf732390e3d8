// The Gravis UltraSound driver: register routines, voice routines, timer,
// interrupt and the device parts of the player functions.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "sound/device.h"

namespace vorkel::sound {

// Current-volume register values for the volume levels 0..64.
extern const std::array<std::uint16_t, 65> GusVolumeTable;
// The volume word at which a cut note is left running.
constexpr std::uint16_t GUS_CUT_VOLUME = 0x4E20;

// Register access.
void gusSelectVoice(std::uint8_t voice);
void gusWriteByte(std::uint8_t reg, std::uint8_t value);
void gusWriteByteTwice(std::uint8_t reg, std::uint8_t value);
void gusWriteWord(std::uint8_t reg, std::uint16_t value);
std::uint8_t gusReadByte(std::uint8_t reg);
std::uint16_t gusReadWord(std::uint8_t reg);
void gusDelay();

// Voice routines used by the sequencer.
void gusSetFrequency(std::uint8_t voice, std::uint32_t period);
void gusSetPan(std::uint8_t voice, std::uint8_t pan);
void gusRampVolume(std::uint8_t voice, std::uint16_t target);
void gusStartVoice(std::uint8_t voice, std::uint8_t instrument);
void gusStopVoice(std::uint8_t voice);
void gusSetTimer(std::uint32_t ticksPerSecond);
void gusStopTimer();

// Device parts of the player functions (the UltraSound table's operations).
void gusInitDevice();                            // PLAYER_INIT_DEVICE
void gusLoadModule(const LoadedModule& module);  // PLAYER_LOAD_MODULE: upload the samples, set the pans
void gusStart(TickRate rate);                    // PLAYER_START, after the first row has been read
void gusStop();                                  // PLAYER_STOP
// A decoded row's pendingFlags, in four passes over the channels: fade,
// stop, start, volume; clears the flags it carries out.
void gusApplyRow(std::span<RowVoice> rows);
// Puts the driver's state back to program start.
void resetGusState();

}  // namespace vorkel::sound
