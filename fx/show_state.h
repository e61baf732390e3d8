// What the scenes and the timeline share: the tick the show stands at and
// the frame routine the main loop runs next. The timer interrupt writes
// both (the timeline the tick, the tick handlers the routine); the main loop
// and present only read them.
#pragma once
#include <cstdint>

namespace vorkel::fx {

using FrameRoutine = void (*)();

struct ShowState {
  // The main loop's first pass runs tick 0's handler itself; from then on
  // it runs what the tick handlers chose.
  FrameRoutine frameRoutine = nullptr;
  std::uint32_t tickCount = 0;
};

extern ShowState showState;
// Back to program start: tickCount 0, frameRoutine tickPanorama.
void resetShowState();

inline FrameRoutine& frameRoutine = showState.frameRoutine;
inline std::uint32_t& tickCount = showState.tickCount;

}  // namespace vorkel::fx
