// The player run as the show runs it, around PlayerCall: IRQ 0 at 30 Hz,
// whose handler polls the player, and the UltraSound's voices centred after
// PLAYER_START. The show's timeline hooks the timer with its own handler
// (its ticks, then the poll); vorkel-play hooks it with the poll alone.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace vorkel::player {

// Channel 0 count: 1193181.8 Hz / 39772 = 30.0005 interrupts a second.
constexpr std::uint16_t TIMER_DIVISOR = 39772;
// A count of 0 stands for 65536: the standard 18.2065 Hz.
constexpr std::uint16_t STANDARD_TIMER_DIVISOR = 0;

// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
void setTimerDivisor(std::uint16_t divisor);

// With interrupts off: IRQ 0 to `handler` (protected mode and its real-mode
// pass-up) and the timer at 30 Hz; then interrupts on. Gives the real-mode
// vector it replaced.
std::uint32_t hookTimerIrq(const platform::IrqHandler& handler);
// With interrupts off: IRQ 0 to `handler`, the real-mode vector back and
// the timer at its standard rate; then interrupts on.
void unhookTimerIrq(const platform::IrqHandler& handler, std::uint32_t previousVector);

// The player alone on the timer: each interrupt sends its end of interrupt,
// turns interrupts on and polls the player. A tick that comes while a poll
// still runs is counted and dropped, never nested.
struct PollTimerState {
  platform::IrqHandler savedHandler;  // IRQ 0's handler before the hook, given back by the unhook
  std::uint32_t savedVector = 0;
  bool polling = false;
  std::uint64_t droppedTicks = 0;
};
extern PollTimerState pollTimerState;

// Takes IRQ 0 for pollInterrupt at 30 Hz (the state starts anew).
void hookPollTimer();
// Gives IRQ 0 back to the handler it had and the timer its standard rate.
void unhookPollTimer();
void pollInterrupt();

// Every one of the 16 voices to the centre, whatever pans loading the
// module set. The card's interrupt already runs, so each voice's writes go
// together with interrupts off.
void centreUltraSoundVoices(std::uint16_t port);

}  // namespace vorkel::player
