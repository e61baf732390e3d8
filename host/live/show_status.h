// What a live show reports of itself and what the viewer asks of it,
// shared by the window and the page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/clock.h"
#include "machine/host_interface.h"

namespace vorkel::host {

// How well interrupts kept time: IRQ 0 taken against when it was due.
struct TickTiming {
  std::uint64_t ticksTaken = 0;
  std::uint64_t ticksRaised = 0;  // by the timer since the show started
  machine::VirtualTime worstLateness = 0;
};

// Thrown out of the program's run at a presented frame: the viewer asked
// for another show time, and the run starts again from the PC's power-on
// (not a std::exception: nothing of the program's may catch it).
struct SeekRequest {
  double showSeconds;
};

// What the viewer asked of the clock from the window's thread.
// kResume: the show goes on if paused (Esc and closing the window end it,
// and the program must run to see that).
enum class ViewerCommand { kTogglePause, kResume, kStep, kSeekBack, kSeekForward, kSeekHome };

// The state the on-screen display shows, published at each frame shown.
struct ShowStatus {
  double showSeconds = 0;
  std::int64_t tick = -1;
  const char* routine = "";
  bool paused = false;
  double speed = 1.0;
  machine::AudioFormat audio{{0, 1}, 0, 0};  // the card's output, rate 0 before its first
  std::size_t audioQueued = 0, audioTarget = 0;
  std::uint64_t underruns = 0;
};

// The clock's state as the sound output needs it.
struct Playback {
  bool paused = false;
  double speed = 1.0;
};

}  // namespace vorkel::host
