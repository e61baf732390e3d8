// The UltraSound's GF1 port map and register numbers: one list for the card
// that answers them and the drivers that write them. Constants only, so the
// program may include it without reaching into the machine.
#pragma once

#include <cstdint>

namespace vorkel::gf1 {

// Card ports, as offsets from the base port.
namespace port {
constexpr std::uint16_t kMixControl = 0x000;
constexpr std::uint16_t kIrqStatus = 0x006;
constexpr std::uint16_t kAdlibIndex = 0x008;  // write: index; read: timer status
constexpr std::uint16_t kAdlibData = 0x009;
constexpr std::uint16_t kAdlibIndexReadBack = 0x00A;
constexpr std::uint16_t kLatch = 0x00B;
constexpr std::uint16_t kVoiceSelect = 0x102;
constexpr std::uint16_t kRegisterSelect = 0x103;
constexpr std::uint16_t kDataLow = 0x104;
constexpr std::uint16_t kDataHigh = 0x105;
constexpr std::uint16_t kDram = 0x107;
}  // namespace port

// GF1 registers, chosen at the register-select port.
namespace reg {
constexpr std::uint8_t kVoiceControl = 0x00;
constexpr std::uint8_t kFrequency = 0x01;
constexpr std::uint8_t kStartHigh = 0x02;
constexpr std::uint8_t kStartLow = 0x03;
constexpr std::uint8_t kEndHigh = 0x04;
constexpr std::uint8_t kEndLow = 0x05;
constexpr std::uint8_t kRampRate = 0x06;
constexpr std::uint8_t kRampStart = 0x07;
constexpr std::uint8_t kRampEnd = 0x08;
constexpr std::uint8_t kVolume = 0x09;
constexpr std::uint8_t kPositionHigh = 0x0A;
constexpr std::uint8_t kPositionLow = 0x0B;
constexpr std::uint8_t kPan = 0x0C;
constexpr std::uint8_t kRampControl = 0x0D;
constexpr std::uint8_t kActiveVoices = 0x0E;
constexpr std::uint8_t kIrqSource = 0x0F;  // read as 8Fh
constexpr std::uint8_t kRead = 0x80;       // voice registers are read at number | 80h
constexpr std::uint8_t kDmaControl = 0x41;
constexpr std::uint8_t kDmaAddress = 0x42;
constexpr std::uint8_t kDramLow = 0x43;
constexpr std::uint8_t kDramHigh = 0x44;
constexpr std::uint8_t kTimerControl = 0x45;
constexpr std::uint8_t kTimer1Count = 0x46;
constexpr std::uint8_t kTimer2Count = 0x47;
constexpr std::uint8_t kSamplingFrequency = 0x48;
constexpr std::uint8_t kSamplingControl = 0x49;
constexpr std::uint8_t kReset = 0x4C;
}  // namespace reg

// Voice control (00h/80h) and ramp control (0Dh/8Dh) share their low bits.
namespace control {
constexpr std::uint8_t kStopped = 0x01;     // set by the chip at the end (self-modifying)
constexpr std::uint8_t kStop = 0x02;        // written by the processor
constexpr std::uint8_t kSixteenBit = 0x04;  // voice control: 16-bit samples
constexpr std::uint8_t kRollover = 0x04;    // ramp control: the voice neither loops nor stops
constexpr std::uint8_t kLoop = 0x08;
constexpr std::uint8_t kBidirectional = 0x10;
constexpr std::uint8_t kIrqEnable = 0x20;
constexpr std::uint8_t kDown = 0x40;  // direction (self-modifying)
constexpr std::uint8_t kIrqPending = 0x80;
}  // namespace control

// Interrupt status, base+6.
namespace status {
constexpr std::uint8_t kTimer1 = 0x04;
constexpr std::uint8_t kTimer2 = 0x08;
constexpr std::uint8_t kWave = 0x20;
constexpr std::uint8_t kRamp = 0x40;
}  // namespace status

}  // namespace vorkel::gf1
