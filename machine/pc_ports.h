// The PC's own ports and the values every driver writes there: one list for
// the machine that answers them and the program that drives them. Constants
// only, so the program may include it without reaching into the machine.
#pragma once

#include <cstdint>

namespace vorkel::pc {

// 8259A pair: the command ports and the end of an interrupt.
constexpr std::uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr std::uint16_t PIC_SLAVE_COMMAND = 0xA0;
constexpr std::uint8_t PIC_NON_SPECIFIC_EOI = 0x20;

// 8254 channel 0 (IRQ 0).
constexpr std::uint16_t PIT_CHANNEL0 = 0x40;
constexpr std::uint16_t PIT_CONTROL = 0x43;
constexpr std::uint8_t PIT_CHANNEL0_SQUARE_WAVE = 0x36;  // channel 0, low then high byte, mode 3

}  // namespace vorkel::pc
