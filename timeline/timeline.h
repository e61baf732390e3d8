// The 30 Hz timer interrupt and the per-tick table that paces the show.
//
// Each timer interrupt is one tick: tickCount advances (never past
// LAST_TICK), the TickHandler that TimelineTable holds for the new tick
// chooses the frame routine and moves its scene on, and the player does its
// per-tick work. The main loop only calls frameRoutine.
#pragma once
#include <array>
#include <cstdint>

#include "fx/show_state.h"
#include "platform/platform.h"

namespace vorkel::timeline {

using TickHandler = void (*)();
// The tick and the frame routine are the scenes' too: they live with them.
using fx::FrameRoutine;
using fx::frameRoutine;
using fx::tickCount;

constexpr std::uint32_t TIMELINE_LENGTH = 2157;
constexpr std::uint32_t LAST_TICK = TIMELINE_LENGTH - 1;

// One run of equal entries in TimelineTable.
struct TimelineSegment {
  std::uint32_t firstTick;
  std::uint32_t lastTick;
  TickHandler handler;
};
constexpr int kSegmentCount = 11;
extern const std::array<TimelineSegment, kSegmentCount> TimelineSegments;

struct TimelineState {
  // Entry t is the handler of tick t.
  std::array<TickHandler, TIMELINE_LENGTH> timelineTable{};
  std::uint32_t previousTimerVector = 0;  // the real-mode vector hookTimer replaced
  bool tickRunning = false;               // a tick's work is under way
  std::uint32_t droppedTicks = 0;         // ticks that came while one was under way
};

extern TimelineState timelineState;
// Back to program start: not hooked, tickCount 0, frameRoutine tickPanorama
// (the show's state too).
void resetTimelineState();

inline std::array<TickHandler, TIMELINE_LENGTH>& TimelineTable = timelineState.timelineTable;

// Takes over IRQ 0 (protected mode and its real-mode pass-up), sets the
// timer to 30 Hz (player::TIMER_DIVISOR) and starts the show at tick 0.
void hookTimer();
// Gives IRQ 0 to a handler that only acknowledges, puts the real-mode
// vector back and sets the timer to its standard 18.2 Hz.
void unhookTimer();
// The IRQ 0 handler while hooked.
void timerInterrupt();

}  // namespace vorkel::timeline
