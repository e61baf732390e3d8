#include "timeline/timeline.h"

#include "fx/panorama.h"
#include "fx/picture_scenes.h"
#include "fx/tunnel_scenes.h"
#include "machine/pc_ports.h"
#include "player/player.h"
#include "player/player_run.h"

namespace vorkel::timeline {

// Segment 9 uses segment 2's handler and so continues from the parameters
// that segments 2 to 8 left.
constexpr std::array<TimelineSegment, kSegmentCount> TimelineSegments = {{
    {0, 893, fx::tickPanorama},
    {894, 1194, fx::tickSwirlOverlay},
    {1195, 1304, fx::tickTunnelScrollForward},
    {1305, 1410, fx::tickTunnelScrollBack},
    {1411, 1517, fx::tickSwirlScrollForward},
    {1518, 1623, fx::tickPictureA},
    {1624, 1730, fx::tickDimScrollBack},
    {1731, 1837, fx::tickDimScrollForward},
    {1838, 1943, fx::tickPictureB},
    {1944, 2050, fx::tickTunnelScrollForward},
    {2051, 2156, fx::tickPictureC},
}};

namespace {

constexpr std::array<TickHandler, TIMELINE_LENGTH> buildTimelineTable() {
  std::array<TickHandler, TIMELINE_LENGTH> table{};
  for (const TimelineSegment& segment : TimelineSegments) {
    for (std::uint32_t t = segment.firstTick; t <= segment.lastTick; ++t) table[t] = segment.handler;
  }
  return table;
}

constexpr TimelineState startState() {
  TimelineState state;
  state.timelineTable = buildTimelineTable();
  return state;
}

void acknowledgeTimer() {
  platform::sti();
  platform::outb(pc::PIC_MASTER_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
}

// The handler left in place once the show's timer is unhooked.
void dropTimerInterrupt() { acknowledgeTimer(); }

}  // namespace

constinit TimelineState timelineState = startState();

void resetTimelineState() {
  timelineState = startState();
  fx::resetShowState();
}

void timerInterrupt() {
  // The end of interrupt goes out before any work, so the sound device's
  // interrupt, and the next tick, can come in while this one works. A tick
  // that comes in that way is counted and dropped: ticks never nest.
  if (timelineState.tickRunning) {
    acknowledgeTimer();
    ++timelineState.droppedTicks;
    return;
  }
  timelineState.tickRunning = true;
  acknowledgeTimer();
  if (tickCount < LAST_TICK) ++tickCount;
  TimelineTable[tickCount]();
  player::PlayerCall(player::PLAYER_POLL);
  timelineState.tickRunning = false;
}

void hookTimer() {
  // Quirk: interrupts come back on (at the end of the hook) before tickCount
  // is set to 0, so a timer interrupt still pending from the old rate would
  // run one tick first; the order stays because the show's start is defined
  // by it.
  timelineState.previousTimerVector = player::hookTimerIrq(timerInterrupt);
  tickCount = 0;
  platform::markShowStart();
}

void unhookTimer() { player::unhookTimerIrq(dropTimerInterrupt, timelineState.previousTimerVector); }

}  // namespace vorkel::timeline
