// The 30 Hz timer interrupt and the per-tick table that paces the show.
#pragma once
#include <cstdint>

namespace vorkel::timeline {

using TickHandler = void (*)();
using FrameRoutine = void (*)();

// The routine the main loop calls once per pass.
extern FrameRoutine frameRoutine;
extern std::uint32_t tickCount;

void hookTimer();
void unhookTimer();

}  // namespace vorkel::timeline
