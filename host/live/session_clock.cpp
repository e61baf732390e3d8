/*
 * Maps host time to virtual time along a line from an anchor pair, with the speed as its slope.
 * last_ is the floor that keeps now() from running backwards; a change of speed or a pause moves
 * the anchor to the present first.
 */
#include "host/live/session_clock.h"

#include <algorithm>
#include <cstdint>

namespace vorkel::host {

machine::VirtualTime RealTimeClock::now() {
  if (paused_) return std::max(anchorVirtual_, last_);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Host::now() - anchorHost_).count();
  const double scaled = static_cast<double>(std::max<std::int64_t>(elapsed, 0)) * speed_;
  const auto t = anchorVirtual_ + static_cast<machine::VirtualTime>(scaled);
  if (t <= last_) return last_;
  last_ = t;
  return t;
}

RealTimeClock::Host::time_point RealTimeClock::hostTimeOf(machine::VirtualTime t) const {
  if (paused_ || t <= anchorVirtual_) return anchorHost_;
  const double ns = static_cast<double>(t - anchorVirtual_) / speed_;
  return anchorHost_ + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

void RealTimeClock::reanchor() {
  anchorVirtual_ = now();
  anchorHost_ = Host::now();
}

// Lowers the floor too, so unlike holdAt this can take the clock back.
void RealTimeClock::restartAt(machine::VirtualTime t) {
  anchorVirtual_ = t;
  anchorHost_ = Host::now();
  last_ = t;
}

void RealTimeClock::setSpeed(double speed) {
  if (speed == speed_) return;
  // Still at the old speed: otherwise 10 s run at 1x would become 20 s on a change to 2x.
  reanchor();
  speed_ = speed;
}

void RealTimeClock::pause() {
  if (paused_) return;
  reanchor();
  paused_ = true;
}

void RealTimeClock::resume() {
  if (!paused_) return;
  // The virtual anchor stays, so time spent paused is not counted.
  anchorHost_ = Host::now();
  paused_ = false;
}

void RealTimeClock::holdAt(machine::VirtualTime t) {
  anchorVirtual_ = std::max(t, last_);
  last_ = anchorVirtual_;
  anchorHost_ = Host::now();
}

}  // namespace vorkel::host
