/*
 * Drives the player from the PC's timer interrupt and centres the UltraSound's voices.
 * hookPollTimer saves what IRQ 0 had and speeds up the timer; each interrupt then enters
 * pollInterrupt, which calls PlayerCall, until unhookPollTimer puts handler, vector and rate back.
 */
#include "player/player_run.h"

#include "machine/gf1_ports.h"
#include "machine/pc_ports.h"
#include "player/player.h"

namespace vorkel::player {

namespace {

constexpr int kTimerIrq = 0;
constexpr std::uint8_t kCentredVoices = 16;
constexpr std::uint8_t kCentrePan = 8;

}  // namespace

PollTimerState pollTimerState;

void setTimerDivisor(std::uint16_t divisor) {
  // The control word goes first, as it makes the timer expect a low and then a high byte: 39772 is
  // 9B5Ch, sent as 5Ch, 9Bh.
  platform::outb(pc::PIT_CONTROL, pc::PIT_CHANNEL0_SQUARE_WAVE);
  platform::outb(pc::PIT_CHANNEL0, static_cast<std::uint8_t>(divisor & 0xFF));
  platform::outb(pc::PIT_CHANNEL0, static_cast<std::uint8_t>(divisor >> 8));
}

std::uint32_t hookTimerIrq(const platform::IrqHandler& handler) {
  platform::cli();
  platform::setIrqHandler(kTimerIrq, handler);
  const platform::ProgramAddress area = platform::staticData(platform::PASS_UP_STUB_BYTES);
  const std::uint32_t previousVector = platform::installIrqPassUp(kTimerIrq, handler, area);
  setTimerDivisor(TIMER_DIVISOR);
  platform::sti();
  return previousVector;
}

void unhookTimerIrq(const platform::IrqHandler& handler, std::uint32_t previousVector) {
  platform::cli();
  platform::setIrqHandler(kTimerIrq, handler);
  platform::restoreIrqVector(kTimerIrq, previousVector);
  setTimerDivisor(STANDARD_TIMER_DIVISOR);
  platform::sti();
}

void pollInterrupt() {
  // Until this is sent the interrupt controller holds back further IRQ 0s, so ticks that come
  // during the poll could not be counted.
  platform::outb(pc::PIC_MASTER_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
  platform::sti();
  if (pollTimerState.polling) {
    ++pollTimerState.droppedTicks;
    return;
  }
  pollTimerState.polling = true;
  PlayerCall(PLAYER_POLL);
  pollTimerState.polling = false;
}

void hookPollTimer() {
  pollTimerState = PollTimerState{};
  // Read before the hook replaces it. unhookPollTimer uses both saved values, so it must follow a
  // hookPollTimer.
  pollTimerState.savedHandler = platform::getIrqHandler(kTimerIrq);
  pollTimerState.savedVector = hookTimerIrq(pollInterrupt);
}

void unhookPollTimer() { unhookTimerIrq(pollTimerState.savedHandler, pollTimerState.savedVector); }

void centreUltraSoundVoices(std::uint16_t port) {
  for (std::uint8_t voice = 0; voice < kCentredVoices; ++voice) {
    // The card has one voice select and one register select: a handler changing either between
    // these writes would misdirect the pan value.
    platform::cli();
    platform::outb(port + gf1::port::kVoiceSelect, voice);
    platform::outb(port + gf1::port::kRegisterSelect, gf1::reg::kPan);
    platform::outb(port + gf1::port::kDataHigh, kCentrePan);
    platform::sti();
  }
}

}  // namespace vorkel::player
