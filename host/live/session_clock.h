// The clock of a live show: virtual time against the host's monotonic
// clock, shared by the window and the page.
#pragma once
#include <chrono>

#include "machine/clock.h"

namespace vorkel::host {

// Virtual time for the host's monotonic clock: it runs at a speed (1: as
// fast as the host's), stands still while paused, and is anchored anew when
// a run goes live at a virtual time of its own. A host that stood still
// (the process was stopped) makes the show jump over the gap, every tick of
// it taken; it never slows the show down. Used on the program's thread only.
class RealTimeClock {
 public:
  using Host = std::chrono::steady_clock;

  machine::VirtualTime now();
  // When the clock reaches t (the anchor itself while paused).
  Host::time_point hostTimeOf(machine::VirtualTime t) const;

  // From now on the clock stands for t.
  void restartAt(machine::VirtualTime t);
  void setSpeed(double speed);
  double speed() const { return speed_; }
  void pause();
  void resume();
  bool paused() const { return paused_; }
  // Paused: the clock stands at t from now on (a frame step).
  void holdAt(machine::VirtualTime t);

 private:
  void reanchor();

  Host::time_point anchorHost_ = Host::now();
  machine::VirtualTime anchorVirtual_ = 0;
  double speed_ = 1.0;
  bool paused_ = false;
  machine::VirtualTime last_ = 0;
};

}  // namespace vorkel::host
