// Placeholder until the timeline lands: the main loop presents the frame
// buffer as it stands.
#include "timeline/timeline.h"

#include "fx/frame_buffer.h"
#include "platform/platform.h"

namespace vorkel::timeline {

FrameRoutine frameRoutine = fx::present;
std::uint32_t tickCount = 0;

void hookTimer() {
  tickCount = 0;
  platform::markShowStart();
}

void unhookTimer() {}

}  // namespace vorkel::timeline
