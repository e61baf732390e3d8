/*
 * One function builds the starting state for both constant initialization and reset, so the two
 * cannot differ.
 */
#include "fx/show_state.h"

#include "fx/panorama.h"

namespace vorkel::fx {

namespace {

constexpr ShowState startState() {
  ShowState state;
  state.frameRoutine = tickPanorama;
  return state;
}

}  // namespace

constinit ShowState showState = startState();

void resetShowState() { showState = startState(); }

}  // namespace vorkel::fx
