// What the program tells the world around the PC beside its port accesses:
// the notes of each frame it presents (the name of the routine that drew it
// and the values it drew with, for traces and the on-screen display) and
// the moment its show starts (its timer is hooked), from which show time is
// measured. None of this is the PC's: a host that runs the program
// implements it next to the machine's MachineHost, and the platform
// delivers it.
#pragma once
#include <cstdint>
#include <span>

#include "machine/clock.h"

namespace vorkel::machine {
class Machine;
}

namespace vorkel::platform {

// One named value that the program attaches to a presented frame.
struct FrameValue {
  const char* name;
  std::int64_t value;
};

// What the program says about a frame it presents.
struct FrameNotes {
  const char* routine = "";
  std::span<const FrameValue> values;
};

class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  // The notes of the frame being presented: the machine's frameComplete
  // for that frame follows at once. The notes point into the program's own
  // data and stay valid until the program presents again.
  virtual void frameNotes(const FrameNotes& /*notes*/) {}
  // The program's show started at t (its timer was hooked).
  virtual void showStarted(machine::Machine& /*machine*/, machine::VirtualTime /*t*/) {}
};

}  // namespace vorkel::platform
